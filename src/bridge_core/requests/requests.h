#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bridge_core/host.h"
#include "bridge_core/machine_notes.h"
#include "bridge_core/outcome.h"
#include "bridge_core/peers/peers.h"
#include "bridge_core/tasks/task_book.h"
#include "host_wire/canvas.h"

// The requests that are not tasks: what a peer asks of the canvas (its
// roster, portals, raw input, a web address), canvas intents the desktop
// carries out, and notes and screens, asked of another machine when they
// live there.
namespace bridge_core {

class Requests {
 public:
  Requests(const Peers& peers, TaskBook& book, const MachineNotes& notes) : peers_(peers), book_(book), notes_(notes) {}
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  // ---- the peer and its canvas (peer_requests.cpp) ------------------------------

  bw::PeerSummary summary(const hw::AgentPeer& agent) const;
  // The agents wired to the peer, each as summary() gives it.
  Outcome peers(uint64_t peer) const;
  Outcome roster(uint64_t peer) const;
  Outcome terminal_input(BridgeHost& host, uint64_t peer, const bw::WireCommand::TerminalInput& command);
  Outcome open_url(BridgeHost& host, uint64_t peer, const std::string& address);
  Outcome portal_op(uint64_t peer, const bw::WireCommand::Portal& command) const;

  // ---- canvas intents (intents.cpp) -----------------------------------------------

  Outcome canvas_command(BridgeHost& host, uint64_t requester, const bw::WireCommand& command);
  std::optional<bw::WireResponse> poll_intent(const std::string& id);
  void complete_intent(const std::string& id, host_wire::canvas::IntentOutcome outcome);
  bw::WireResponse abandon_intent(const std::string& id);
  // An intent answer arrived since the last call.
  bool take_intents_dirty() { return std::exchange(intents_dirty_, false); }

  // ---- notes and screens, here or on another machine (requests.cpp) -----------

  std::optional<std::string> remote_target(uint64_t requester, const bw::WireCommand& command) const;
  Outcome forward_request(uint64_t requester, const std::string& machine, const bw::WireCommand& command);
  // Another machine's reply to a request forwarded there; the request
  // waiting for it is woken by the save of the accepted item.
  void replied(const std::string& request_id, const bw::WireResponse& response);
  std::optional<bw::WireResponse> poll_reply(const std::string& id);
  bw::WireResponse abandon_reply(const std::string& id);
  Outcome run_here(BridgeHost& host, uint64_t requester, const bw::WireCommand& command);
  void answer_request(BridgeHost& host, const std::string& to, const std::string& request_id, uint64_t requester,
                      const bw::WireCommand& command);
  // The tick's step that answers the note writes other machines asked for.
  size_t run_requests(BridgeHost& host);

 private:
  Outcome hand_out(BridgeHost& host, uint64_t requester, host_wire::canvas::CanvasIntent intent, uint64_t limit_ms);
  Outcome note_read(BridgeHost& host, uint64_t requester, std::string_view selector);
  using NoteChange = std::function<std::expected<std::string, Outcome>(std::string current)>;
  Outcome note_change(BridgeHost& host, uint64_t requester, std::string_view selector, const NoteChange& change);
  Outcome screen(BridgeHost& host, uint64_t requester, std::string_view selector);
  // Queues an item unless its frame could never be carried; false then.
  bool queue_if_fits(hw::OutboxItem item);
  tasks::TaskStore& store() { return book_.store(); }
  const tasks::TaskStore& store() const { return book_.store(); }

  const Peers& peers_;
  TaskBook& book_;
  const MachineNotes& notes_;
  std::unordered_map<std::string, std::optional<host_wire::canvas::IntentOutcome>> intents_;
  std::unordered_map<std::string, std::optional<bw::WireResponse>> replies_;
  uint64_t intent_seq_ = 0;
  uint64_t request_counter_ = 0;
  bool intents_dirty_ = false;
};

// What an agent hears when the desktop did not answer a canvas intent.
inline constexpr std::string_view kIntentTimedOut =
    "Korvale did not apply the change in time; is this canvas open in the app?";

}  // namespace bridge_core
