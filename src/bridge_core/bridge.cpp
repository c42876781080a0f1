#include "bridge_core/bridge.h"

#include <fmt/format.h>

#include <unordered_set>

#include "bridge_core/ids.h"
#include "bridge_core/safe_text.h"
#include "bridge_core/subagents.h"

namespace bridge_core {
namespace {

// Equal lengths are compared over every byte with no early exit, so the
// time taken says nothing about where a guess went wrong.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char fold = 0;
  for (size_t i = 0; i < a.size(); ++i) fold |= static_cast<unsigned char>(a[i] ^ b[i]);
  return fold == 0;
}

}  // namespace

Bridge::Bridge(std::string endpoint, hw::Topology topology, tasks::TaskStore tasks)
    : endpoint_(std::move(endpoint)), topology_(std::move(topology)), tasks_(std::move(tasks)) {}
Bridge::~Bridge() = default;
Bridge::Bridge(Bridge&&) noexcept = default;
Bridge& Bridge::operator=(Bridge&&) noexcept = default;

std::string Bridge::canvas_name() const { return hw::layer_prefix(topology_.layer); }

bool Bridge::set_token(uint64_t node, std::string token) {
  if (token.size() < kShortestToken) return false;
  tokens_[node] = std::move(token);
  return true;
}

void Bridge::forget_token(uint64_t node) { tokens_.erase(node); }

std::optional<uint64_t> Bridge::authenticate(const bw::WireAuth& auth) const {
  const auto node = parse_terminal_id(auth.peer_id);
  if (!node || !agent(*node)) return std::nullopt;
  const auto token = tokens_.find(*node);
  if (token == tokens_.end() || !same_secret(token->second, auth.token)) return std::nullopt;
  return node;
}

const hw::AgentPeer* Bridge::agent(uint64_t node) const {
  for (const auto& a : topology_.agents) {
    if (a.node_id == node) return &a;
  }
  return nullptr;
}

std::string Bridge::label(uint64_t node) const {
  const auto* a = agent(node);
  return a ? a->display_name : terminal_id(node);
}

std::string Bridge::label_with_machine(uint64_t node) const {
  const auto* a = agent(node);
  if (!a) return terminal_id(node);
  if (a->host) return fmt::format("{} (on {})", a->display_name, federation::machine_label(*a->host));
  return a->display_name;
}

std::string Bridge::not_running(uint64_t node) const {
  return fmt::format("{} has no running terminal; the user can start it again from its node's menu (Restart)",
                     label(node));
}

void Bridge::add_name(bw::Names& names, const std::string& peer_id) const {
  const auto n = parse_terminal_id(peer_id);
  if (!n) return;
  if (const auto* a = agent(*n)) names.emplace(peer_id, a->display_name);
}

bw::Names Bridge::names_in(const bw::WireResponse::TaskResult& answer) const {
  bw::Names names;
  if (answer.result) {
    add_name(names, answer.result->sender);
    add_name(names, answer.result->recipient);
  }
  return names;
}

bw::Names Bridge::names_in(const bw::WireResponse::Tasks& answer) const {
  bw::Names names;
  for (const auto& row : answer.tasks) {
    add_name(names, row.delivery.sender);
    add_name(names, row.delivery.recipient);
  }
  return names;
}

bool Bridge::connected(uint64_t a, uint64_t b, hw::ConnectionKind kind) const {
  for (const auto& e : topology_.edges) {
    if (e.kind == kind && ((e.a == a && e.b == b) || (e.a == b && e.b == a))) return true;
  }
  return false;
}

std::vector<const hw::AgentPeer*> Bridge::connected_agents(uint64_t peer) const {
  std::vector<const hw::AgentPeer*> out;
  for (const auto& a : topology_.agents) {
    if (a.node_id != peer && connected(peer, a.node_id, hw::ConnectionKind::Peer)) out.push_back(&a);
  }
  return out;
}

std::vector<bw::ConnectedNoteSummary> Bridge::connected_notes(uint64_t peer) const {
  std::vector<bw::ConnectedNoteSummary> out;
  for (const auto& n : topology_.notes) {
    if (connected(peer, n.node_id, hw::ConnectionKind::Context)) {
      out.push_back({note_id(n.node_id), n.title, !n.locked, n.host});
    }
  }
  return out;
}

std::vector<bw::ConnectedPortalSummary> Bridge::connected_portals(uint64_t peer) const {
  std::vector<bw::ConnectedPortalSummary> out;
  for (const auto& p : topology_.portals) {
    if (connected(peer, p.node_id, hw::ConnectionKind::Portal)) out.push_back({portal_id(p.node_id), p.name, p.url});
  }
  return out;
}

bw::PeerSummary Bridge::summary(const hw::AgentPeer& a) const {
  bw::PeerSummary s;
  s.id = terminal_id(a.node_id);
  s.display_name = a.display_name;
  s.role = a.role;
  s.agent = a.agent;
  s.orchestrator = a.orchestrator;
  s.task_address = bw::PeerAddress{topology_.layer.workspace, topology_.layer.canvas, topology_.layer.layer, a.node_id};
  for (const auto capability : bw::kPeerCapabilities) s.capabilities.emplace_back(capability);
  if (a.host) {
    s.host = a.host;
    const auto note = machine_notes_.find(*a.host);
    s.reachable = relayed_ && note == machine_notes_.end();
    if (note != machine_notes_.end()) s.waiting = note->second;
  }
  return s;
}

bool Bridge::types_into(uint64_t node) const {
  const auto* a = agent(node);
  return a && a->agent && *a->agent != "shell";
}

bool Bridge::typeable(BridgeHost& host, uint64_t node) const {
  return types_into(node) && host.has_running_terminal(node);
}

std::optional<std::string> Bridge::kind_of(uint64_t node) const {
  const auto* a = agent(node);
  return a ? a->agent : std::nullopt;
}

bool Bridge::at_ready_prompt(BridgeHost& host, uint64_t node) const {
  if (!typeable(host, node)) return false;
  return host_wire::attention::steady_prompt(host.ready_since(node), host.now_ms());
}

HostResult Bridge::type_into(BridgeHost& host, uint64_t node, std::string_view text, bool submit) {
  if (!at_ready_prompt(host, node)) {
    return std::unexpected(HostFailure::held(fmt::format("{} is not at its prompt", label(node))));
  }
  return host.send_text(node, safe_text::for_terminal(text), submit);
}

void Bridge::notify(BridgeHost& host, uint64_t node, std::string text, bool submit) {
  if (!typeable(host, node)) return;
  const auto found = kept_.find(node);
  // Behind what waits already, so they go in in order.
  if ((found == kept_.end() || found->second.empty()) && at_ready_prompt(host, node)) {
    // A failure of the host's own loses the notice, as it always did.
    auto typed = type_into(host, node, text, submit);
    if (typed || typed.error().kind != HostFailure::Kind::Held) return;
  }
  auto& kept = kept_[node];
  // An agent that never comes back to its prompt keeps only its latest.
  constexpr size_t kMostKept = 32;
  if (kept.size() >= kMostKept) kept.pop_front();
  kept.push_back({host.terminal_run(node), std::move(text), submit});
}

bw::TaskResult Bridge::failed_result(const tasks::TaskRecord& record, std::string content, uint64_t now) const {
  return bw::TaskResult{record.delivery.id,
                        record.delivery.sender,
                        record.delivery.recipient,
                        now,
                        bw::TaskState::Failed,
                        std::move(content),
                        true};
}

std::vector<hw::QueuedTask> Bridge::queued() const {
  std::vector<hw::QueuedTask> out;
  for (const auto& r : tasks_.records) {
    // Pending here, or carried to another machine and not answered yet.
    const bool carried = r.forwarded_to && !r.result && tasks_.current(r) && r.delivery.state != bw::TaskState::Pending;
    if (r.delivery.state != bw::TaskState::Pending && !carried) continue;
    const auto sender = parse_terminal_id(r.delivery.sender);
    const auto recipient = parse_terminal_id(r.delivery.recipient);
    if (!sender || !recipient) continue;
    out.push_back({r.delivery.id, *sender, *recipient, r.delivery.created_at_ms, r.delivery.held, carried});
  }
  return out;
}

void Bridge::set_machine_note(std::string machine, std::optional<std::string> note) {
  if (note) {
    machine_notes_[std::move(machine)] = std::move(*note);
  } else {
    machine_notes_.erase(machine);
  }
}

void Bridge::dirty() {
  tasks_dirty_ = true;
  changed_ = true;
}

bool Bridge::take_tasks_dirty() {
  tell();
  return std::exchange(tasks_dirty_, false);
}

bool Bridge::take_intents_dirty() { return std::exchange(intents_dirty_, false); }

void Bridge::change_not_saved(BridgeHost& host) {
  if (!tasks_.changed_since_savepoint()) {
    tasks_.forget_savepoint();
    return;
  }
  changed_ = true;
  for (const auto& r : tasks_.roll_back()) {
    if (r.delivery.state != bw::TaskState::Delivered || r.forwarded_to) continue;
    const auto n = parse_terminal_id(r.delivery.recipient);
    if (n) {
      notify(host, *n,
             fmt::format("[korvale] Task {} could not be saved and was withdrawn; stop working on it.", r.delivery.id),
             true);
    }
  }
}

std::optional<std::string> Bridge::subagent_refusal(const bw::WireAuth& auth, std::string_view payload) const {
  const auto peer = authenticate(auth);
  if (!peer) return std::nullopt;
  std::vector<std::string> names;
  for (const auto* a : connected_agents(*peer)) names.push_back(a->display_name);
  return subagents::refusal(payload, names);
}

// ---- the observer ---------------------------------------------------------------

Bridge::Told Bridge::told_of(const tasks::TaskRecord& r) {
  return Told{r.delivery.delivered_at_ms.has_value(), r.result.has_value(), r.delivery.superseded_by.has_value()};
}

observer::TaskEvent Bridge::event(const tasks::TaskRecord& r, observer::TaskEventKind kind, uint64_t at) const {
  return observer::TaskEvent{r.delivery, r.forwarded_from, r.forwarded_to, std::move(kind), at};
}

void Bridge::set_observer(std::unique_ptr<observer::TaskObserver> observer, uint64_t now_ms) {
  std::unordered_map<std::string, Told> told;
  if (observer && observer->active()) {
    for (const auto& r : tasks_.records) told[r.delivery.id] = told_of(r);
  }
  told_ = std::move(told);
  observer_ = std::move(observer);
  std::vector<std::string> ended;
  for (const auto& r : tasks_.records) {
    if (!tasks_.current(r) && !r.result && !r.session_ended_reported) ended.push_back(r.delivery.id);
  }
  std::vector<observer::TaskEvent> events;
  for (const auto& id : ended) {
    auto& r = *tasks_.find_mut(id);
    r.session_ended_reported = true;
    events.push_back(event(r, observer::kind::SessionEnded{}, now_ms));
  }
  if (events.empty()) return;
  dirty();
  if (!observer_) return;
  for (const auto& e : events) observer_->task_event(e);
}

void Bridge::tell() {
  if (!std::exchange(changed_, false) || !observer_) return;
  if (!observer_->active()) {
    told_.clear();
    return;
  }
  for (const auto& r : tasks_.records) {
    const auto old = told_.find(r.delivery.id);
    const Told now = told_of(r);
    const bool known = old != told_.end();
    if (known && old->second == now) continue;
    std::vector<observer::TaskEvent> events;
    if (!known) events.push_back(event(r, observer::kind::Created{}, r.delivery.created_at_ms));
    if (now.delivered && (!known || !old->second.delivered)) {
      events.push_back(event(r, observer::kind::Delivered{r.typed},
                             r.delivery.delivered_at_ms.value_or(r.delivery.created_at_ms)));
    }
    if (now.superseded && (!known || !old->second.superseded)) {
      const std::string& by = *r.delivery.superseded_by;
      const auto* newer = tasks_.find(by);
      events.push_back(
          event(r, observer::kind::Superseded{by}, newer ? newer->delivery.created_at_ms : r.delivery.created_at_ms));
    }
    if (now.finished && (!known || !old->second.finished)) {
      const uint64_t at = r.result->completed_at_ms;
      if (r.cancel_reason == tasks::CancelReason::Budget) {
        events.push_back(event(r, observer::kind::OverBudget{}, at));
      } else if (r.cancel_reason) {
        events.push_back(event(r, observer::kind::Cancelled{*r.cancel_reason}, at));
      } else {
        events.push_back(event(r, observer::kind::Finished{r.result->state == bw::TaskState::Failed, r.lost}, at));
      }
    }
    for (const auto& e : events) observer_->task_event(e);
    told_[r.delivery.id] = now;
  }
  if (told_.size() > tasks_.records.size()) {
    std::unordered_set<std::string_view> kept;
    for (const auto& r : tasks_.records) kept.insert(r.delivery.id);
    std::erase_if(told_, [&](const auto& entry) { return !kept.contains(entry.first); });
  }
}

}  // namespace bridge_core
