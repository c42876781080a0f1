#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge_core/stamper.h"
#include "host_client/host_client_fwd.h"
#include "host_wire/bridge.h"
#include "host_wire/canvas.h"
#include "korvale-desktop/machines/terminal_hub/connection_face.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"

// What the host tells a canvas through the hub: the canvas registers its
// layers, then takes each layer's intents, note changes, launches, agent
// sessions and queued tasks; it says which layers this desktop attends,
// whose crossings it stamps. A caller that only follows a canvas's news
// takes this face.
//
//   news.register_canvas("S:main");
//   for (auto& intent : news.take_intents("S:main")) apply(intent);
namespace korvale_desktop::machines::terminal_hub {

class CanvasNews : public virtual HubConnection {
 public:
  void register_canvas(std::string layer_prefix) const;
  void unregister_canvas(std::string_view layer_prefix) const;
  std::vector<host_wire::bridge::QueuedTask> queued(std::string_view layer_prefix) const;
  // The intents, note changes, launches and agent sessions of one canvas
  // layer, in arrival order; the others stay.
  std::vector<host_wire::canvas::IntentRequest> take_intents(std::string_view layer_prefix) const;
  std::vector<std::uint64_t> take_note_changes(std::string_view layer_prefix) const;
  std::vector<std::string> take_launched(std::string_view layer_prefix) const;
  std::vector<std::pair<std::string, std::string>> take_agent_sessions(std::string_view layer_prefix) const;
  // The sessions a peer announced so far, oldest first (not taken).
  std::vector<std::string> sessions_of(std::string_view peer) const;
  // Grows whenever a peer announces a session it had not before: what
  // sessions_of says has changed.
  std::uint64_t sessions_added() const;
  std::vector<std::string> take_open_urls() const;
  // Tells the host how the canvas carried out the intent `id` it took.
  void answer_intent(host_wire::canvas::IntentOutcome outcome, std::string id) const;
  // This desktop attends the layer (its canvas is open, or carried on in
  // the background): the host's relayer carries it with every machine and
  // asks `stamps` (none: items go unstamped) for each crossing's stamp.
  // Told to the host at once and on every later connection; a new stamper
  // of the same kind replaces the old one here only. Any thread.
  void attend(const host_wire::bridge::LayerKey& layer, std::shared_ptr<bridge_core::relay::Stamper> stamps) const;
  // Gives the layer back to the host's ways for a closed Korvale.
  void leave(const host_wire::bridge::LayerKey& layer) const;
  // The host's relayer looks at an attended layer again at once: a git
  // run its items waited for is done, or a machine was taken over.
  void look_again(const host_wire::bridge::LayerKey& layer) const;
  // Called when a connection starts: the attended layers are told again
  // and the relayer's stamp questions answered from then on.
  void attend_again(const std::shared_ptr<HostClient>& client, std::uint64_t generation) const;
  // Asks the host, now and on every later connection, to tell of each move
  // of the checkout of project folder `root`. Any thread; once per root.
  void watch_checkout(const std::string& root) const;
  // What this connection's host told of the checkout's moves; none while
  // it has not agreed to tell (not connected, not asked yet, or a host too
  // old to tell).
  std::optional<CheckoutTold> checkout_told(const std::string& root) const;
  // Called when a connection starts, before it counts as connected: the
  // watches are asked of the new host.
  void watch_checkouts_again(HostClient& client, std::uint64_t generation) const;

 protected:
  explicit CanvasNews(std::shared_ptr<Inner> inner) : HubConnection(std::move(inner)) {}
};

}  // namespace korvale_desktop::machines::terminal_hub
