#include <fmt/format.h>

#include "bridge_core/ascii.h"
#include "bridge_core/bridge.h"
#include "bridge_core/contracts.h"
#include "bridge_core/ids.h"
#include "bridge_wire/rules.h"
#include "bridge_wire/text.h"

// Bridge::send_task and what it decides with: who the recipient is, who may
// stand in for a busy one, and the answer for a task id the bridge cannot use.
namespace bridge_core {
using bw::ErrorCode;

Outcome Bridge::send_task(BridgeHost& host, uint64_t sender, std::string_view recipient_selector,
                          const std::string& prompt, const std::optional<std::string>& key,
                          const std::optional<bw::TaskContract>& contract, const Links& links) {
  if (auto checked = bw::check_prompt(prompt); !checked) return err(checked.error().code, checked.error().message);
  if (contract) {
    if (auto complaint = contracts::validate(*contract)) return err(ErrorCode::InvalidRequest, *complaint);
  }
  if (auto checked = bw::check_idempotency_key(key); !checked) {
    return err(checked.error().code, checked.error().message);
  }
  auto resolved = resolve_agent(sender, recipient_selector);
  if (!resolved) return std::move(resolved.error());
  uint64_t recipient = *resolved;
  const std::string me = terminal_id(sender);
  if (key) {
    if (const auto* earlier = tasks_.by_key(me, *key)) {
      if (earlier->delivery.prompt == prompt) return reply(bw::WireResponse::TaskSent{earlier->delivery});
      return err(ErrorCode::Conflict, "idempotency key was already used for a different prompt");
    }
  }
  if (auto refused = check_links(sender, links)) return std::move(*refused);
  // Refused before anything is typed: an open task is never dropped to make room.
  if (!tasks_.has_room()) return err(ErrorCode::Conflict, tasks::full_refusal());

  const uint64_t now = host.now_ms();
  auto chained = contracts::chain(tasks_.current_for(me), contract, now);
  if (!chained) return err(ErrorCode::Conflict, chained.error().text());

  tasks::TaskRecord record;
  auto& d = record.delivery;
  d.id = tasks_.peek_id();  // what next_id() gives once nothing can fail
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
  record.session = tasks_.session;
  record.round_limit = chained->round_limit;

  const auto* target_agent = agent(recipient);
  const std::optional<std::string> machine = target_agent ? target_agent->host : std::nullopt;
  std::optional<hw::OutboxItem> item;
  if (machine) {
    record.forwarded_to = machine;
    item = hw::OutboxItem{d.id, *machine, topology_.revision, hw::forwarded::Task{d, record.round_limit}};
    // An item too large for one host-wire frame would be retried for ten
    // minutes and then dropped; refuse it while the sender can still shorten it.
    if (!federation::fits_forward_frame(topology_.layer, *item)) {
      return err(ErrorCode::InvalidRequest,
                 fmt::format("this task is too large to send to {}; shorten its prompt or contract",
                             federation::machine_label(*machine)));
    }
  }
  tasks_.next_id();

  if (!machine && typeable(host, recipient)) {
    auto reason = host.hold(recipient, kind_of(recipient));
    // Typed anywhere but its ready prompt the task would answer what the
    // program asks (a folder to trust, a sign-in, a key to enter) or be
    // lost while it starts: it goes in once the prompt stands (deliver_held).
    if (!reason && !at_ready_prompt(host, recipient)) {
      reason = std::string(past_its_start(host, recipient) ? kNotAtPromptHold : kStartingHold);
    }
    const auto substitute = reason && contract && contract->reroute ? stand_in(host, sender, recipient) : std::nullopt;
    if (!reason) {
      deliver(host, record, recipient, label(sender), now);
    } else if (substitute) {
      d.recipient = terminal_id(*substitute);
      d.rerouted = fmt::format("{} can't take it now: {}; {} took it", label(recipient), *reason, label(*substitute));
      if (deliver(host, record, *substitute, label(sender), now)) {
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
  } else if (!machine && types_into(recipient)) {
    // An agent whose terminal does not run (stopped, or not started yet)
    // takes it once it runs again: agents never ask for theirs.
    d.held = std::string(kNotRunningHold);
  }

  host.audit(audit::Action::task_sent(canvas_name(), label(sender), label(recipient), d.id));
  if (item) tasks_.queue(std::move(*item));
  bw::TaskDelivery answer = d;
  tasks_.push(std::move(record));
  dirty();
  if (links.replaces) supersede(host, sender, *links.replaces, answer.id);
  return reply(bw::WireResponse::TaskSent{std::move(answer)});
}

bool Bridge::deliver(BridgeHost& host, tasks::TaskRecord& record, uint64_t target, std::string_view sender_label,
                     uint64_t now) {
  const bool substitute = record.delivery.rerouted.has_value();
  auto typed = type_into(host, target, task_text(host, record.delivery, sender_label, record.round_limit, target), true);
  if (typed) {
    delivered(host, record, target, now, true);
    return true;
  }
  if (!substitute) {
    if (const auto sender = parse_terminal_id(record.delivery.sender)) {
      notify(host, *sender, "Automatic terminal delivery failed: " + typed.error().message, false);
    }
  }
  return false;
}

void Bridge::delivered(BridgeHost& host, tasks::TaskRecord& record, uint64_t node, uint64_t now, bool typed) {
  record.mark_delivered(now);
  record.typed = typed;
  // Only the program of this start holds the task: another start of the
  // terminal never heard of it.
  record.delivered_run = host.terminal_run(node);
  const auto status = host.attention(node);
  record.typed_into_a_turn = status && status->state == host_wire::attention::State::Running &&
                             status->source != host_wire::attention::Source::Process;
}

std::optional<Outcome> Bridge::check_links(uint64_t sender, const Links& links) const {
  for (const auto* id : {&links.rework_of, &links.replaces}) {
    if (*id && !tasks_.find(**id)) return missing_task(**id);
  }
  if (!links.replaces) return std::nullopt;
  const auto& old = *tasks_.find(*links.replaces);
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
  if (!tasks_.current(old)) return missing_task(id);
  if (old.forwarded_to && !tasks_.in_outbox(id)) {
    return err(ErrorCode::Conflict,
               fmt::format("task {} already reached {}, where it can't be stopped from here yet; send the new task "
                           "without --replaces",
                           id, federation::machine_label(*old.forwarded_to)));
  }
  return std::nullopt;
}

std::expected<uint64_t, Outcome> Bridge::resolve_agent(uint64_t sender, std::string_view selector) const {
  // Said as the canvas shows it: the wire is what the user draws.
  const auto not_connected = [](const hw::AgentPeer& a) {
    return std::unexpected(err(ErrorCode::Forbidden,
                               fmt::format("{} is not wired to this terminal; wire them on the canvas", a.display_name)));
  };
  if (const auto node = parse_terminal_id(selector); node && agent(*node)) {
    if (connected(sender, *node, hw::ConnectionKind::Peer)) return *node;
    return not_connected(*agent(*node));
  }
  std::vector<const hw::AgentPeer*> matches;
  for (const auto& a : topology_.agents) {
    if (a.node_id != sender && ascii_iequal(a.display_name, selector)) matches.push_back(&a);
  }
  if (matches.empty()) {
    std::string names;
    for (const auto* a : connected_agents(sender)) {
      names += fmt::format("{}\"{}\"", names.empty() ? "" : ", ", a->display_name);
    }
    const auto* me = agent(sender);
    if (me && ascii_iequal(me->display_name, selector)) {
      return std::unexpected(err(ErrorCode::NotFound,
                                 fmt::format("\"{}\" is this terminal itself; wired to it: {}", me->display_name,
                                             names.empty() ? "nothing" : names)));
    }
    return std::unexpected(err(
        ErrorCode::NotFound,
        names.empty() ? fmt::format("no agent on this canvas is named \"{}\", and none is wired to this terminal; "
                                    "wire one to it on the canvas",
                                    selector)
                      : fmt::format("no agent on this canvas is named \"{}\"; wired to this terminal: {}", selector,
                                    names)));
  }
  if (matches.size() == 1) {
    if (connected(sender, matches[0]->node_id, hw::ConnectionKind::Peer)) return matches[0]->node_id;
    return not_connected(*matches[0]);
  }
  std::string choices;
  for (const auto* a : matches) {
    const auto s = summary(*a);
    choices += fmt::format("{}\"{}@{}\" \u2014 {}", choices.empty() ? "" : ", ", a->display_name,
                           topology_.layer.canvas, s.task_address ? s.task_address->canonical() : "");
  }
  return std::unexpected(err(ErrorCode::Conflict,
                             fmt::format("agent selector \"{}\" is ambiguous; choose one of: {}", selector, choices)));
}

std::optional<uint64_t> Bridge::stand_in(BridgeHost& host, uint64_t sender, uint64_t recipient) const {
  const auto* busy = agent(recipient);
  if (!busy) return std::nullopt;
  std::optional<uint64_t> first_free;
  for (const auto* c : connected_agents(sender)) {
    if (c->node_id == recipient || c->host || c->role != busy->role) continue;
    const std::string id = terminal_id(c->node_id);
    const bool has_open_task = std::any_of(tasks_.records.begin(), tasks_.records.end(), [&](const auto& r) {
      return tasks_.current(r) && !r.result && r.delivery.recipient == id;
    });
    if (has_open_task || !at_ready_prompt(host, c->node_id)) continue;
    if (!c->agent || *c->agent == "shell" || host.hold(c->node_id, c->agent)) continue;
    if (busy->agent && *c->agent == *busy->agent) return c->node_id;
    if (!first_free) first_free = c->node_id;
  }
  return first_free;
}

Outcome Bridge::missing_task(std::string_view id) const {
  // No id at all is the caller's slip, not a task that went missing.
  if (bw::text::trim(id).empty()) return err(ErrorCode::InvalidRequest, "a task id is required");
  // Only a task this store still holds from an earlier run is gone for
  // good; an id it never gave out, of whatever run, is simply unknown, and
  // telling the agent otherwise would send it hunting for a lost task.
  if (const auto* r = tasks_.find(id); r && !tasks_.current(*r)) {
    return err(ErrorCode::NotFound,
               fmt::format("task {} belongs to a previous Korvale session and is gone; do not retry this id", id));
  }
  return err(ErrorCode::NotFound, fmt::format("no task {}; `korvale tasks` lists the tasks this terminal sent or took", id));
}

}  // namespace bridge_core
