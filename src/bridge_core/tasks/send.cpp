#include <fmt/format.h>

#include "bridge_core/ascii.h"
#include "bridge_core/contracts.h"
#include "bridge_core/ids.h"
#include "bridge_core/tasks/task_flow.h"
#include "bridge_wire/rules.h"
#include "bridge_wire/text.h"

// Sending a task and what it decides with: who may stand in for a busy
// recipient, and the answer for a task id the bridge cannot use.
namespace bridge_core {
using bw::ErrorCode;

Outcome TaskFlow::send_task(BridgeHost& host, uint64_t sender, std::string_view recipient_selector,
                            const std::string& prompt, const std::optional<std::string>& key,
                            const std::optional<bw::TaskContract>& contract, const Links& links) {
  if (auto checked = bw::check_prompt(prompt); !checked) return err(checked.error().code, checked.error().message);
  if (contract) {
    if (auto complaint = contracts::validate(*contract)) return err(ErrorCode::InvalidRequest, *complaint);
  }
  if (auto checked = bw::check_idempotency_key(key); !checked) {
    return err(checked.error().code, checked.error().message);
  }
  auto resolved = peers_.resolve_agent(sender, recipient_selector);
  if (!resolved) return std::move(resolved.error());
  uint64_t recipient = *resolved;
  const std::string me = terminal_id(sender);
  if (key) {
    if (const auto* earlier = store().by_key(me, *key)) {
      if (earlier->delivery.prompt == prompt) return reply(bw::WireResponse::TaskSent{earlier->delivery});
      return err(ErrorCode::Conflict, "idempotency key was already used for a different prompt");
    }
  }
  if (auto refused = check_links(sender, links)) return std::move(*refused);
  // Refused before anything is typed: an open task is never dropped to make room.
  if (!store().has_room()) return err(ErrorCode::Conflict, tasks::full_refusal());

  const uint64_t now = host.now_ms();
  auto chained = contracts::chain(store().current_for(me), contract, now);
  if (!chained) return err(ErrorCode::Conflict, chained.error().text());

  tasks::TaskRecord record;
  auto& d = record.delivery;
  d.id = store().peek_id();  // what next_id() gives once nothing can fail
  d.sender = me;
  d.recipient = terminal_id(recipient);
  d.created_at_ms = now;
  d.state = bw::TaskState::Pending;
  d.prompt = prompt;
  d.contract = contract;
  d.parent = chained->parent;
  d.round = chained->round;
  d.deadline_ms = chained->deadline_ms;
  d.rework_of = links.rework_of;
  d.replaces = links.replaces;
  record.key = key;
  record.session = store().session;
  record.round_limit = chained->round_limit;

  const auto* target_agent = peers_.agent(recipient);
  const std::optional<std::string> machine = target_agent ? target_agent->host : std::nullopt;
  std::optional<hw::OutboxItem> item;
  if (machine) {
    record.forwarded_to = machine;
    item = hw::OutboxItem{d.id, *machine, peers_.topology().revision, hw::forwarded::Task{d, record.round_limit}};
    // An item too large for one host-wire frame would be retried for ten
    // minutes and then dropped; refuse it while the sender can still shorten it.
    if (!federation::fits_forward_frame(peers_.topology().layer, *item)) {
      return err(ErrorCode::InvalidRequest,
                 fmt::format("this task is too large to send to {}; shorten its prompt or contract",
                             federation::machine_label(*machine)));
    }
  }
  store().next_id();

  if (!machine && typing_.typeable(host, recipient)) {
    auto reason = host.hold(recipient, peers_.kind_of(recipient));
    // Typed anywhere but its ready prompt the task would answer what the
    // program asks (a folder to trust, a sign-in, a key to enter) or be
    // lost while it starts: it goes in once the prompt stands (deliver_held).
    if (!reason && !typing_.at_ready_prompt(host, recipient)) {
      reason = std::string(typing_.past_its_start(host, recipient) ? kNotAtPromptHold : kStartingHold);
    }
    const auto substitute = reason && contract && contract->reroute ? stand_in(host, sender, recipient) : std::nullopt;
    if (!reason) {
      deliver(host, record, recipient, peers_.label(sender), now);
    } else if (substitute) {
      d.recipient = terminal_id(*substitute);
      d.rerouted = fmt::format("{} can't take it now: {}; {} took it", peers_.label(recipient), *reason,
                               peers_.label(*substitute));
      if (deliver(host, record, *substitute, peers_.label(sender), now)) {
        recipient = *substitute;
      } else {
        // The substitute never got it: the task waits for its first
        // recipient, and nobody is told that the substitute took it.
        d.recipient = terminal_id(recipient);
        d.rerouted.reset();
        d.held = reason;
      }
    } else {
      d.held = reason;
    }
  } else if (!machine && peers_.types_into(recipient)) {
    // An agent whose terminal does not run (stopped, or not started yet)
    // takes it once it runs again: agents never ask for theirs.
    d.held = std::string(kNotRunningHold);
  }

  host.audit(audit::Action::task_sent(peers_.canvas_name(), peers_.label(sender), peers_.label(recipient), d.id));
  if (item) store().queue(std::move(*item));
  bw::TaskDelivery answer = d;
  store().push(std::move(record));
  book_.dirty();
  if (links.replaces) supersede(host, sender, *links.replaces, answer.id);
  return reply(bw::WireResponse::TaskSent{std::move(answer)});
}

bool TaskFlow::deliver(BridgeHost& host, tasks::TaskRecord& record, uint64_t target, std::string_view sender_label,
                       uint64_t now) {
  const bool substitute = record.delivery.rerouted.has_value();
  auto typed =
      typing_.type_into(host, target, task_text(host, record.delivery, sender_label, record.round_limit, target), true);
  if (typed) {
    delivered(host, record, target, now, true);
    return true;
  }
  if (!substitute) {
    if (const auto sender = parse_terminal_id(record.delivery.sender)) {
      typing_.notify(host, *sender, "Automatic terminal delivery failed: " + typed.error().message, false);
    }
  }
  return false;
}

void TaskFlow::delivered(BridgeHost& host, tasks::TaskRecord& record, uint64_t node, uint64_t now, bool typed) {
  record.mark_delivered(now);
  record.typed = typed;
  // Only the program of this start holds the task: another start of the
  // terminal never heard of it.
  record.delivered_run = host.terminal_run(node);
  const auto status = host.attention(node);
  record.typed_into_a_turn = status && status->state == host_wire::attention::State::Running &&
                             status->source != host_wire::attention::Source::Process;
}

std::optional<Outcome> TaskFlow::check_links(uint64_t sender, const Links& links) const {
  for (const auto* id : {&links.rework_of, &links.replaces}) {
    if (*id && !store().find(**id)) return missing_task(**id);
  }
  if (!links.replaces) return std::nullopt;
  const auto& old = *store().find(*links.replaces);
  const std::string& id = old.delivery.id;
  if (old.delivery.sender != terminal_id(sender)) {
    return err(ErrorCode::Forbidden, "only the task's sender can replace it");
  }
  if (old.delivery.superseded_by) {
    return err(ErrorCode::Conflict, fmt::format("task {} was already replaced by {}", id, *old.delivery.superseded_by));
  }
  if (old.result) {
    return err(ErrorCode::Conflict, fmt::format("task {0} already finished; use --rework {0} to redo it", id));
  }
  if (!store().current(old)) return missing_task(id);
  if (old.forwarded_to && !store().in_outbox(id)) {
    return err(ErrorCode::Conflict,
               fmt::format("task {} already reached {}, where it can't be stopped from here yet; send the new task "
                           "without --replaces",
                           id, federation::machine_label(*old.forwarded_to)));
  }
  return std::nullopt;
}

std::optional<uint64_t> TaskFlow::stand_in(BridgeHost& host, uint64_t sender, uint64_t recipient) const {
  const auto* busy = peers_.agent(recipient);
  if (!busy) return std::nullopt;
  std::optional<uint64_t> first_free;
  for (const auto* c : peers_.connected_agents(sender)) {
    if (c->node_id == recipient || c->host || c->role != busy->role) continue;
    const std::string id = terminal_id(c->node_id);
    const bool has_open_task = std::any_of(store().records.begin(), store().records.end(), [&](const auto& r) {
      return store().current(r) && !r.result && r.delivery.recipient == id;
    });
    if (has_open_task || !typing_.at_ready_prompt(host, c->node_id)) continue;
    if (!c->agent || *c->agent == "shell" || host.hold(c->node_id, c->agent)) continue;
    if (busy->agent && *c->agent == *busy->agent) return c->node_id;
    if (!first_free) first_free = c->node_id;
  }
  return first_free;
}

Outcome TaskFlow::missing_task(std::string_view id) const {
  // No id at all is the caller's slip, not a task that went missing.
  if (bw::text::trim(id).empty()) return err(ErrorCode::InvalidRequest, "a task id is required");
  // Only a task this store still holds from an earlier run is gone for
  // good; an id it never gave out, of whatever run, is simply unknown, and
  // telling the agent otherwise would send it hunting for a lost task.
  if (const auto* r = store().find(id); r && !store().current(*r)) {
    return err(ErrorCode::NotFound,
               fmt::format("task {} belongs to a previous Korvale session and is gone; do not retry this id", id));
  }
  return err(ErrorCode::NotFound,
             fmt::format("no task {}; `korvale tasks` lists the tasks this terminal sent or took", id));
}

}  // namespace bridge_core
