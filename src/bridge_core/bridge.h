#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/federation.h"
#include "bridge_core/host.h"
#include "bridge_core/observer.h"
#include "bridge_core/outcome.h"
#include "bridge_core/peers/peers.h"
#include "bridge_core/requests/requests.h"
#include "bridge_core/tasks/task_flow.h"
#include "bridge_core/tasks/tasks.h"
#include "bridge_core/typing/typing.h"
#include "bridge_wire/envelope.h"
#include "host_wire/bridge.h"
#include "host_wire/canvas.h"

// The bridge of one canvas layer: who its peers are and how they prove it,
// the layer's tasks, and the waits, canvas intents and forwarded requests in
// flight. A single-threaded object: the server holds the layer's lock for
// every call, and no call waits; whatever takes time is an Outcome the
// server carries out with the lock released.
//
// The bridge is its parts (BridgeParts, bridge_parts.h), each with its own
// state: the canvas's peers, the task book, typing, the tasks' flow,
// requests and the crossings to other machines. The bridge itself keeps the
// request table (handle.cpp) and the tick's order (tick.cpp); each call
// below is the part's of the same name, whose header says what it does.
namespace bridge_core {

struct BridgeParts;

class Bridge {
 public:
  // `endpoint` is the layer's socket file name, answered to identify;
  // `tasks` a store already resumed for this run.
  Bridge(std::string endpoint, hw::Topology topology, tasks::TaskStore tasks);
  ~Bridge();
  Bridge(Bridge&&) noexcept;
  Bridge& operator=(Bridge&&) noexcept;

  using Handed = TaskFlow::Handed;
  using WaitNews = TaskFlow::WaitNews;
  static constexpr size_t kShortestToken = Peers::kShortestToken;

  // ---- the layer and its peers (Peers) ----------------------------------------

  const std::string& endpoint() const { return endpoint_; }
  const hw::Topology& topology() const;
  // A newer topology from the desktop; call tell() afterwards.
  void set_topology(hw::Topology topology);
  bool set_token(uint64_t node, std::string token);
  void forget_token(uint64_t node);
  std::optional<uint64_t> authenticate(const bw::WireAuth& auth) const;
  const hw::AgentPeer* agent(uint64_t node) const;
  bw::Names names_in(const bw::WireResponse::TaskResult& answer) const;
  bw::Names names_in(const bw::WireResponse::Tasks& answer) const;
  // Why the payload of a hook asks for a subagent it may not have.
  std::optional<std::string> subagent_refusal(const bw::WireAuth& auth, std::string_view payload) const;

  // ---- the task book and the server's settle step (TaskBook) ---------------------

  const tasks::TaskStore& tasks() const;
  void dirty();
  bool take_tasks_dirty();
  void mark_tasks_dirty() { dirty(); }
  void set_unsaved(bool failed);
  bool unsaved() const;
  // What changed in the tasks since they were last saved.
  tasks::Change tasks_change() const;
  // Whether the answer now being made confirms some of those changes: they
  // must be on disk before it goes.
  bool change_awaits_disk() const;
  // The change is on disk.
  void change_saved();
  void change_not_saved(BridgeHost& host);
  void set_observer(std::unique_ptr<observer::TaskObserver> observer, uint64_t now_ms);
  void tell();

  // ---- requests and the periodic pass (handle.cpp, tick.cpp) ---------------------

  // Checks, authenticates and dispatches one request; `held`, the task just
  // held for the connection it came on, which its task_taken takes.
  Outcome handle(BridgeHost& host, const bw::WireRequest& request, const Handed* held = nullptr);
  // Expiry, deliveries whose program ended (or restarted), kept notices,
  // held deliveries, reroutes and the forwarding steps, in that order; the
  // number of tasks and requests it changed.
  size_t tick(BridgeHost& host);

  // ---- tasks (TaskFlow) ----------------------------------------------------------

  std::vector<hw::QueuedTask> queued() const;
  std::optional<bw::WireResponse::NextTask> poll_next_task(BridgeHost& host, uint64_t peer, bool confirms);
  std::optional<Handed> take_handed();
  void take_back(const Handed& handed, bool written);
  Outcome submit_result(BridgeHost& host, uint64_t submitter, std::string_view task_id, const std::string& content,
                        bool failed);
  std::optional<bw::TaskResult> poll_result(uint64_t peer, std::string_view task_id);
  // A sender waits on the task's result now.
  bool waited_on(const std::string& task_id) const;
  void wait_started(const std::string& task_id);
  void wait_ended(const std::string& task_id);
  std::optional<WaitNews> wait_news(BridgeHost& host, std::string_view task_id);

  // ---- canvas intents and requests of other machines (Requests) --------------------

  std::optional<bw::WireResponse> poll_intent(const std::string& id);
  void complete_intent(const std::string& id, host_wire::canvas::IntentOutcome outcome);
  bw::WireResponse abandon_intent(const std::string& id);
  bool take_intents_dirty();
  std::optional<bw::WireResponse> poll_reply(const std::string& id);
  bw::WireResponse abandon_reply(const std::string& id);

  // ---- other machines (Crossing, MachineNotes) -------------------------------------

  void set_relaying(bool relaying);
  const std::vector<hw::OutboxItem>& outbox() const { return tasks().outbox; }
  void set_machine_note(std::string machine, std::optional<std::string> note);
  federation::AcceptResult accept_forwarded(BridgeHost& host, std::string_view from_host, const hw::OutboxItem& item);
  bool ack_forwarded(std::string_view id);
  bool reject_forwarded(BridgeHost& host, std::string_view id, std::string_view reason);

 private:
  std::string endpoint_;
  // Behind a pointer: the parts hold references to each other, which a
  // move of the bridge keeps.
  std::unique_ptr<BridgeParts> parts_;
};

}  // namespace bridge_core
