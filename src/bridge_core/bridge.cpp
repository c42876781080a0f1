/*
 * Passes the calls of Bridge on to the part that keeps the state behind each one: peers, task
 * book, task flow, requests, machine notes or crossings. Apart from subagent_refusal(), which
 * joins authentication with the names of connected agents, the methods add no logic of their own
 * and take no lock. A `host` is handed through for the length of the call, not kept here. Saving
 * spans several calls: the server reads tasks_change(), writes it out, then reports with
 * change_saved() or change_not_saved().
 */
#include "bridge_core/bridge.h"

#include "bridge_core/bridge_parts.h"
#include "bridge_core/subagents.h"

// The bridge's calls, each handed to the part that answers it.
namespace bridge_core {

// The topology and the store are moved all the way into the parts, which wire themselves to each
// other in BridgeParts' constructor; the bridge keeps just the endpoint name.
Bridge::Bridge(std::string endpoint, hw::Topology topology, tasks::TaskStore tasks)
    : endpoint_(std::move(endpoint)), parts_(std::make_unique<BridgeParts>(std::move(topology), std::move(tasks))) {}
// Defaulted here, not in the header, because std::unique_ptr can delete BridgeParts only where
// that type is complete.
Bridge::~Bridge() = default;
// Moves the pointer alone, so the parts keep their addresses and their references to each other.
// The bridge moved from has no parts left, and a call that reaches for them would dereference
// null.
Bridge::Bridge(Bridge&&) noexcept = default;
Bridge& Bridge::operator=(Bridge&&) noexcept = default;

// ---- the layer and its peers ------------------------------------------------------

const hw::Topology& Bridge::topology() const { return parts_->peers.topology(); }
void Bridge::set_topology(hw::Topology topology) { parts_->peers.set_topology(std::move(topology)); }
bool Bridge::set_token(uint64_t node, std::string token) { return parts_->peers.set_token(node, std::move(token)); }
void Bridge::forget_token(uint64_t node) { parts_->peers.forget_token(node); }
// The const does not reach the parts: std::unique_ptr gives a non-const BridgeParts even here. A
// const method that called a changing one would compile, so keeping that promise is up to whoever
// edits these.
std::optional<uint64_t> Bridge::authenticate(const bw::WireAuth& auth) const {
  return parts_->peers.authenticate(auth);
}
const hw::AgentPeer* Bridge::agent(uint64_t node) const { return parts_->peers.agent(node); }
bw::Names Bridge::names_in(const bw::WireResponse::TaskResult& answer) const { return parts_->peers.names_in(answer); }
bw::Names Bridge::names_in(const bw::WireResponse::Tasks& answer) const { return parts_->peers.names_in(answer); }

// A caller that does not authenticate gets no reason, as there is no peer whose agents could be
// named. The names are those connected at the time of the call, so a rewired canvas changes the
// next answer.
std::optional<std::string> Bridge::subagent_refusal(const bw::WireAuth& auth, std::string_view payload) const {
  const auto peer = parts_->peers.authenticate(auth);
  if (!peer) return std::nullopt;
  std::vector<std::string> names;
  for (const auto* a : parts_->peers.connected_agents(*peer)) names.push_back(a->display_name);
  return subagents::refusal(payload, names);
}

// ---- the task book ----------------------------------------------------------------

const tasks::TaskStore& Bridge::tasks() const { return parts_->book.store(); }
void Bridge::dirty() { parts_->book.dirty(); }
bool Bridge::take_tasks_dirty() { return parts_->book.take_dirty(); }
void Bridge::set_unsaved(bool failed) { parts_->book.set_unsaved(failed); }
bool Bridge::unsaved() const { return parts_->book.unsaved(); }
tasks::Change Bridge::tasks_change() const { return parts_->book.store().pending_change(); }
bool Bridge::change_awaits_disk() const { return parts_->book.store().changed_since_savepoint(); }
// Success concerns the store alone. Failure goes to the flow instead, which works on the book
// together with typing and notes and is given the host.
void Bridge::change_saved() { parts_->book.store().written(); }
void Bridge::change_not_saved(BridgeHost& host) { parts_->flow.change_not_saved(host); }
void Bridge::set_observer(std::unique_ptr<observer::TaskObserver> observer, uint64_t now_ms) {
  parts_->book.set_observer(std::move(observer), now_ms);
}
void Bridge::tell() { parts_->book.tell(); }

// ---- tasks ------------------------------------------------------------------------

std::vector<hw::QueuedTask> Bridge::queued() const { return parts_->flow.queued(); }
std::optional<bw::WireResponse::NextTask> Bridge::poll_next_task(BridgeHost& host, uint64_t peer, bool confirms) {
  return parts_->flow.poll_next_task(host, peer, confirms);
}
std::optional<Bridge::Handed> Bridge::take_handed() { return parts_->flow.take_handed(); }
void Bridge::take_back(const Handed& handed, bool written) { parts_->flow.take_back(handed, written); }
Outcome Bridge::submit_result(BridgeHost& host, uint64_t submitter, std::string_view task_id,
                              const std::string& content, bool failed) {
  return parts_->flow.submit_result(host, submitter, task_id, content, failed);
}
std::optional<bw::TaskResult> Bridge::poll_result(uint64_t peer, std::string_view task_id) {
  return parts_->flow.poll_result(peer, task_id);
}
bool Bridge::waited_on(const std::string& task_id) const { return parts_->flow.waited_on(task_id); }
// The waiting itself is done outside the bridge, so the caller reports its start here and its end
// with wait_ended().
void Bridge::wait_started(const std::string& task_id) { parts_->flow.wait_started(task_id); }
void Bridge::wait_ended(const std::string& task_id) { parts_->flow.wait_ended(task_id); }
std::optional<Bridge::WaitNews> Bridge::wait_news(BridgeHost& host, std::string_view task_id) {
  return parts_->flow.wait_news(host, task_id);
}

// ---- canvas intents and requests of other machines ----------------------------------

std::optional<bw::WireResponse> Bridge::poll_intent(const std::string& id) { return parts_->requests.poll_intent(id); }
void Bridge::complete_intent(const std::string& id, host_wire::canvas::IntentOutcome outcome) {
  parts_->requests.complete_intent(id, std::move(outcome));
}
bw::WireResponse Bridge::abandon_intent(const std::string& id) { return parts_->requests.abandon_intent(id); }
bool Bridge::take_intents_dirty() { return parts_->requests.take_intents_dirty(); }
std::optional<bw::WireResponse> Bridge::poll_reply(const std::string& id) { return parts_->requests.poll_reply(id); }
bw::WireResponse Bridge::abandon_reply(const std::string& id) { return parts_->requests.abandon_reply(id); }

// ---- other machines ---------------------------------------------------------------

void Bridge::set_relaying(bool relaying) { parts_->notes.set_relaying(relaying); }
// A note may come after the tasks it concerns: the tasks list shows it as the `waiting` text of
// one already queued for that machine.
void Bridge::set_machine_note(std::string machine, std::optional<std::string> note) {
  parts_->notes.set(std::move(machine), std::move(note));
}
federation::AcceptResult Bridge::accept_forwarded(BridgeHost& host, std::string_view from_host,
                                                  const hw::OutboxItem& item) {
  return parts_->crossing.accept_forwarded(host, from_host, item);
}
bool Bridge::ack_forwarded(std::string_view id) { return parts_->crossing.ack_forwarded(id); }
bool Bridge::reject_forwarded(BridgeHost& host, std::string_view id, std::string_view reason) {
  return parts_->crossing.reject_forwarded(host, id, reason);
}

}  // namespace bridge_core
