/*
 * Handles both ends of moving tasks, requests, results and replies between machines, on top of the
 * task store. Incoming items enter through accept_forwarded, which drops repeats and hands the
 * body to the function for its type; a task taken in waits as Pending until deliver_forwarded
 * types it. Outgoing items leave the outbox through ack_forwarded or reject_forwarded, while the
 * record of a task sent out stays open until a result arrives or it is failed here. The steps that
 * walk all records first collect ids and then look each one up again, so they don't rely on the
 * list holding still.
 */
#include <fmt/format.h>

#include "bridge_core/crossing/crossing.h"
#include "bridge_core/ids.h"
#include "bridge_core/tasks/result_notice.h"
#include "bridge_wire/limits.h"

// Work that crosses machines: items other machines forward to this bridge,
// what becomes of this bridge's own items once they were carried, and the
// tick steps that fail or deliver tasks that crossed.
namespace bridge_core {
namespace {

using federation::Accepted;
using federation::Refusal;
namespace fw = hw::forwarded;

// These are the commands accept_request queues in the store; it has others answered at once.
bool is_note_write(const bw::WireCommand& c) {
  using K = bw::CommandKind;
  return c.kind() == K::NoteWrite || c.kind() == K::NoteEdit || c.kind() == K::NoteAppend;
}

}  // namespace

// The order of the checks matters. A repeat is recognised first, so it gets its yes even if the
// canvas has changed since the item was taken. The key is made from the sending machine and the
// item's id together.
federation::AcceptResult Crossing::accept_forwarded(BridgeHost& host, std::string_view from_host,
                                                    const hw::OutboxItem& item) {
  // The sending machine drops the item once it hears it was taken.
  store().savepoint();
  const std::string key = federation::inbox_key(from_host, item.id);
  if (store().received(key)) return Accepted{true};
  if (!federation::plausible_id(item.id)) return Refusal::invalid("the item's id is not a task id");
  // Another home of the canvas sent its task (both are "local" to the far
  // side): whatever this bridge's canvas, the far side keeps the result
  // until that home takes it.
  const auto* answer = std::get_if<fw::Result>(&item.body);
  if (answer && !store().find(answer->result.task_id)) {
    return Refusal::elsewhere(fmt::format("task {} was not sent from here", answer->result.task_id));
  }
  // The answer to a task of this bridge's own is judged by its record, not
  // by the canvas: the far side may hold another home's newer canvas, whose
  // revision this bridge would wait for in vain.
  if (!answer) {
    if (peers_.topology().agents.empty()) return Refusal::no_canvas();
    // An item stamped with revision 7 is put off by a bridge at revision 5, which may not know its
    // agents or connections yet. An equal or older revision is judged by the current canvas.
    if (item.revision > peers_.topology().revision) return Refusal::stale(item.revision, peers_.topology().revision);
  }
  federation::AcceptResult result = std::visit(
      [&](const auto& body) -> federation::AcceptResult {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, fw::Task>) {
          return accept_task(host, from_host, body);
        } else if constexpr (std::is_same_v<T, fw::Request>) {
          return accept_request(host, from_host, item, body);
        } else if constexpr (std::is_same_v<T, fw::Result>) {
          return accept_result(host, from_host, body);
        } else {
          // A body type added later fails to compile here instead of being taken for a reply.
          static_assert(std::is_same_v<T, fw::Reply>);
          // The request waiting for it is woken by the save of the accepted item.
          requests_.replied(body.request, body.response);
          return Accepted{false};
        }
      },
      static_cast<const hw::Forwarded::variant&>(item.body));
  // Leaving here skips receive(), so a refused item is not remembered and is judged afresh if it
  // is offered again.
  if (auto* refused = std::get_if<Refusal>(&result)) {
    // A bridge whose canvas was never stamped does not reject on its account.
    if (refused->kind == Refusal::Kind::Refused && peers_.topology().revision == 0)
      refused->kind = Refusal::Kind::Retry;
    return result;
  }
  // The key is recorded only once the body was taken. From then on the same item is answered with
  // Accepted{true} and its body is not handled again.
  store().receive(key);
  book_.dirty();
  book_.tell();
  return Accepted{false};
}

// Sender, recipient and connection are checked against this bridge's own canvas: the sender must
// live on the forwarding machine, the recipient on this one, and a Peer connection must join them.
federation::AcceptResult Crossing::accept_task(BridgeHost& host, std::string_view from_host, const fw::Task& task) {
  const auto& d = task.delivery;
  if (d.prompt.empty() || d.prompt.size() > bw::limits::kTextBytes) {
    return Refusal::invalid(fmt::format("task {}: the prompt must be 1 byte to 1 MiB", d.id));
  }
  if (!federation::plausible_id(d.id)) return Refusal::invalid("the task's id is not a task id");
  const auto s = parse_terminal_id(d.sender);
  const auto* sender = s ? peers_.agent(*s) : nullptr;
  if (!sender || sender->host != from_host) {
    return Refusal::refused(fmt::format("task {}: its sender is not an agent on {}", d.id, from_host));
  }
  const auto r = parse_terminal_id(d.recipient);
  const auto* recipient = r ? peers_.agent(*r) : nullptr;
  // An agent with no host is on this machine; one with a host is elsewhere and can't be typed to
  // from here.
  if (!recipient || recipient->host) {
    return Refusal::refused(fmt::format("task {}: its recipient is not an agent on this machine", d.id));
  }
  if (!peers_.connected(*s, *r, hw::ConnectionKind::Peer)) {
    return Refusal::refused(
        fmt::format("task {}: {} and {} are not connected", d.id, peers_.label(*s), peers_.label(*r)));
  }
  // Tasks are matched by their id as well as by the inbox key. The same task from the same machine
  // is taken without a second record. The same id from another source is an error, since results
  // find their record by task id alone.
  if (const auto* existing = store().find(d.id)) {
    if (!existing->forwarded_from) {
      return Refusal::invalid(fmt::format("task {} has the id of a task of this machine's own", d.id));
    }
    if (*existing->forwarded_from == from_host) return Accepted{false};
    return Refusal::invalid(
        fmt::format("task {} already came from {}", d.id, federation::machine_label(*existing->forwarded_from)));
  }
  // Room is tested after the search for an existing record, so a full store still says yes to a
  // task it already holds. A retry leaves the task with the sender for later.
  if (!store().has_room()) return Refusal::retry(tasks::full_refusal());
  host.audit(audit::Action::task_sent(peers_.canvas_name(), peers_.label_with_machine(*s), peers_.label(*r), d.id));
  tasks::TaskRecord record;
  record.delivery = d;
  // The copied delivery carries the sending side's progress. State, delivery time, hold and
  // reroute start over here; Pending with no hold is what deliver_forwarded looks for.
  record.delivery.state = bw::TaskState::Pending;
  record.delivery.delivered_at_ms.reset();
  record.delivery.held.reset();
  record.delivery.rerouted.reset();
  record.session = store().session;
  record.forwarded_from = std::string(from_host);
  record.round_limit = task.round_limit;
  store().push(std::move(record));
  return Accepted{false};
}

federation::AcceptResult Crossing::accept_request(BridgeHost& host, std::string_view from_host,
                                                  const hw::OutboxItem& item, const fw::Request& request) {
  const auto* asker = peers_.agent(request.requester);
  if (!asker || asker->host != from_host) {
    return Refusal::refused(fmt::format("request {}: its sender is not an agent on {}", item.id, from_host));
  }
  // Accepted means the request was taken, not that it has been answered. A note write is stored
  // with its item id, machine and requester, so that it can be carried out later.
  if (is_note_write(request.command)) {
    store().add_request({item.id, std::string(from_host), request.requester, request.command, store().session});
  } else {
    requests_.answer_request(host, std::string(from_host), item.id, request.requester, request.command);
  }
  return Accepted{false};
}

federation::AcceptResult Crossing::accept_result(BridgeHost& host, std::string_view from_host, const fw::Result& body) {
  const auto& result = body.result;
  auto* r = store().find_mut(result.task_id);
  if (!r) return Refusal::elsewhere(fmt::format("task {} was not sent from here", result.task_id));
  // Only the machine the task went to may answer, and only for the recipient it was sent to. A
  // task that never left has no forwarded_to, which equals no machine, so it is refused as well.
  if (r->forwarded_to != from_host || r->delivery.recipient != result.recipient) {
    return Refusal::refused(
        fmt::format("task {} was not sent to {} on {}", result.task_id, result.recipient, from_host));
  }
  // The first result stands. A late one, say after fail_departed_forwards has closed the task, is
  // accepted so the far side can drop it, but it changes nothing.
  if (r->result) return Accepted{false};
  r->result = result;
  r->delivery.state = result.state;
  const auto n = parse_terminal_id(result.recipient);
  const std::string who = n ? peers_.label_with_machine(*n) : result.recipient;
  // A record that is no longer current still keeps the result, but its sender is not told.
  if (store().current(*r)) {
    (void)flow_.tell_sender_end(host, *r, result_notice(result.task_id, who, result.state, result.content));
  }
  return Accepted{false};
}

std::optional<hw::OutboxItem> Crossing::take_from_outbox(std::string_view id) {
  store().savepoint();
  const auto it = std::find_if(store().outbox.begin(), store().outbox.end(), [&](const auto& i) { return i.id == id; });
  if (it == store().outbox.end()) return std::nullopt;
  // Copied before unqueue(), which takes away the entry the iterator points at.
  hw::OutboxItem item = *it;
  store().unqueue(id);
  book_.dirty();
  return item;
}

// Returns false when no such item waits, so a second ack for an id changes no record.
bool Crossing::ack_forwarded(std::string_view id) {
  const auto item = take_from_outbox(id);
  if (const auto* task = item ? std::get_if<fw::Task>(&item->body) : nullptr) {
    // The result can come in ahead of the ack. Moving only a Pending task on keeps Delivered from
    // overwriting a final state.
    if (auto* r = store().find_mut(task->delivery.id); r && r->delivery.state == bw::TaskState::Pending) {
      r->delivery.state = bw::TaskState::Delivered;
    }
  }
  book_.tell();
  return item.has_value();
}

bool Crossing::reject_forwarded(BridgeHost& host, std::string_view id, std::string_view reason) {
  const auto item = take_from_outbox(id);
  if (const auto* task = item ? std::get_if<fw::Task>(&item->body) : nullptr) {
    const uint64_t now = host.now_ms();
    // A task that already has a result keeps it. Rejected requests, results and replies have no
    // record to fail and just leave the outbox.
    if (auto* r = store().find_mut(task->delivery.id); r && !r->result) {
      const std::string text =
          fmt::format("{} could not take the task: {}", federation::machine_label(item->to_host), reason);
      r->result = failed_result(*r, text, now);
      r->delivery.state = bw::TaskState::Failed;
      const std::string who = peers_.label_with_machine(parse_terminal_id(r->delivery.recipient).value_or(0));
      if (store().current(*r)) (void)flow_.tell_sender_end(host, *r, failed_result_notice(r->delivery.id, who, text));
    }
  }
  book_.tell();
  return item.has_value();
}

// Fails unfinished tasks from other machines that are no longer current, which the message puts
// down to a restart. Without this their senders would go on waiting for an answer.
size_t Crossing::fail_lost_forwards(BridgeHost& host) {
  std::vector<std::string> lost;
  for (const auto& r : store().records) {
    if (r.forwarded_from && !r.result && !store().current(r)) lost.push_back(r.delivery.id);
  }
  if (lost.empty()) return 0;
  const uint64_t now = host.now_ms();
  for (const auto& id : lost) {
    auto* r = store().find_mut(id);
    const auto n = parse_terminal_id(r->delivery.recipient);
    const std::string who = n ? peers_.label(*n) : "the agent";
    r->result = failed_result(*r, federation::lost_in_restart(who + "'s machine"), now);
    r->delivery.state = bw::TaskState::Failed;
    // Called after the result is stored, because it is given only the id and has to find the
    // outcome in the record.
    flow_.settle_forwarded(id);
  }
  book_.dirty();
  return lost.size();
}

// The counterpart for tasks sent out from here: it closes those whose recipient can no longer
// answer from the machine they went to.
size_t Crossing::fail_departed_forwards(BridgeHost& host) {
  std::vector<std::string> departed;
  for (const auto& r : store().records) {
    if (!store().current(r) || r.result || !r.forwarded_to) continue;
    const auto n = parse_terminal_id(r.delivery.recipient);
    const auto* a = n ? peers_.agent(*n) : nullptr;
    // For a task sent to m2 this fails when the agent is gone, has moved to m3, or now runs on
    // this machine, where its host is unset.
    if (a && a->host == r.forwarded_to) continue;
    departed.push_back(r.delivery.id);
  }
  if (departed.empty()) return 0;
  const uint64_t now = host.now_ms();
  for (const auto& id : departed) {
    auto* r = store().find_mut(id);
    const auto n = parse_terminal_id(r->delivery.recipient);
    const std::string who = n ? peers_.label(*n) : "the agent";
    const std::string content = fmt::format(
        "{} is no longer on {} (the machine was detached, or the agent moved) and can't answer; send the "
        "task again",
        who, federation::machine_label(*r->forwarded_to));
    r->result = failed_result(*r, content, now);
    r->delivery.state = bw::TaskState::Failed;
    flow_.settle_forwarded(id);
    (void)flow_.tell_sender_end(host, *r, failed_result_notice(id, who, content));
  }
  book_.dirty();
  return departed.size();
}

// A task that can't be typed yet stays Pending and is looked at again on the next call, unless it
// was put on hold.
size_t Crossing::deliver_forwarded(BridgeHost& host) {
  std::vector<std::string> waiting;
  for (const auto& r : store().records) {
    if (store().current(r) && r.forwarded_from && !r.result && r.delivery.state == bw::TaskState::Pending &&
        !r.delivery.held && !r.lease) {
      waiting.push_back(r.delivery.id);
    }
  }
  size_t count = 0;
  for (const auto& id : waiting) {
    auto* r = store().find_mut(id);
    const auto s = parse_terminal_id(r->delivery.sender);
    const auto n = parse_terminal_id(r->delivery.recipient);
    if (!s || !n || !typing_.typeable(host, *n)) continue;
    // Storing the reason also takes the task out of this step's selection above, until the hold is
    // cleared.
    if (auto reason = host.hold(*n, peers_.kind_of(*n))) {
      r->delivery.held = std::move(reason);
      book_.dirty();
      continue;
    }
    // Asked anew for each task, because an earlier one in this loop may just have been typed into
    // the same terminal.
    if (!typing_.at_ready_prompt(host, *n)) continue;
    if (!typing_.type_into(host, *n,
                           flow_.task_text(host, r->delivery, peers_.label_with_machine(*s), r->round_limit, *n), true))
      continue;
    // Marked as delivered only after the typing succeeded; marking it earlier would lose the task
    // when typing fails.
    TaskFlow::delivered(host, *r, *n, host.now_ms(), true);
    book_.dirty();
    ++count;
  }
  return count;
}

}  // namespace bridge_core
