#include <fmt/format.h>

#include "bridge_core/ids.h"
#include "bridge_core/tasks/task_flow.h"

// The tick's steps for tasks: end the holds of waiters that did not take
// their task in time, fail those whose time or token budget ran out
// and those whose recipient's program ended (its terminal ended or was
// started again, or Korvale restarted), type in held tasks once their agent
// is at its ready prompt and hand held tasks to a substitute; and what a
// failed save takes back.
namespace bridge_core {

bw::TaskResult failed_result(const tasks::TaskRecord& record, std::string content, uint64_t now) {
  return bw::TaskResult{record.delivery.id,
                        record.delivery.sender,
                        record.delivery.recipient,
                        now,
                        bw::TaskState::Failed,
                        std::move(content),
                        true};
}

size_t TaskFlow::end_lapsed_holds(BridgeHost& host) {
  const uint64_t now = host.now_ms();
  std::vector<std::string> lapsed;
  for (const auto& r : store().records) {
    if (r.lease && !r.held_by_a_waiter(now)) lapsed.push_back(r.delivery.id);
  }
  // Pending already (a hold never changes the state): what ends is the
  // hold, and the next ask takes the task.
  for (const auto& id : lapsed) store().find_mut(id)->lease.reset();
  if (!lapsed.empty()) book_.dirty();
  return lapsed.size();
}

size_t TaskFlow::expire_overdue(BridgeHost& host) {
  const uint64_t now = host.now_ms();
  std::vector<std::pair<std::string, std::string>> expired;  // id, recipient
  std::vector<std::string> reasons;
  for (const auto& r : store().records) {
    if (!store().current(r) || r.result) continue;
    const auto& d = r.delivery;
    std::optional<std::string> reason;
    if (d.deadline_ms && now >= *d.deadline_ms) {
      const uint64_t minutes = now > d.created_at_ms ? (now - d.created_at_ms) / 60'000 : 0;
      reason = fmt::format("ran out of its time budget ({} min) before a result was reported", minutes);
    } else if (d.contract && d.contract->budget && d.contract->budget->tokens) {
      const uint64_t limit = *d.contract->budget->tokens;
      if (const auto n = parse_terminal_id(d.recipient)) {
        if (const auto used = host.tokens_used(*n, d.created_at_ms); used && *used >= limit) {
          reason =
              fmt::format("ran over its token budget ({} of {} tokens) before a result was reported", *used, limit);
        }
      }
    }
    if (!reason) continue;
    expired.emplace_back(d.id, d.recipient);
    reasons.push_back(std::move(*reason));
  }
  for (size_t i = 0; i < expired.size(); ++i) {
    auto& r = *store().find_mut(expired[i].first);
    r.result = failed_result(r, std::move(reasons[i]), now);
    r.delivery.state = bw::TaskState::Failed;
    r.cancel_reason = tasks::CancelReason::Budget;
  }
  for (const auto& [id, recipient] : expired) {
    if (const auto n = parse_terminal_id(recipient)) {
      typing_.notify(
          host, *n,
          fmt::format("[korvale] Task {} ran out of its budget; stop working on it. Its sender was told.", id), true);
    }
  }
  for (const auto& entry : expired) settle_forwarded(entry.first);
  if (!expired.empty()) book_.dirty();
  return expired.size();
}

size_t TaskFlow::fail_ended_deliveries(BridgeHost& host) {
  // A task typed into a terminal, or taken from it, lives only in the
  // program that ran there: once that program has ended (its terminal
  // ended, a new terminal took its node, or Korvale restarted with it)
  // nobody can report it, and its sender would wait out its whole budget
  // for nothing.
  using tasks::Lost;
  struct Gone {
    std::string id;
    uint64_t node = 0;
    Lost how = Lost::Ended;
  };
  std::vector<Gone> gone;
  for (const auto& r : store().records) {
    if (r.result || r.delivery.state != bw::TaskState::Delivered || r.forwarded_to) continue;
    const auto n = parse_terminal_id(r.delivery.recipient);
    if (!n) continue;
    if (!store().current(r)) {
      // One from another machine goes back there as lost (fail_lost_forwards).
      if (!r.forwarded_from) gone.push_back({r.delivery.id, *n, Lost::WithKorvale});
      continue;
    }
    const auto run = host.terminal_run(*n);
    if (!run) {
      gone.push_back({r.delivery.id, *n, Lost::Ended});
    } else if (r.delivered_run && *r.delivered_run != *run) {
      gone.push_back({r.delivery.id, *n, Lost::Restarted});
    }
  }
  if (gone.empty()) return 0;
  const uint64_t now = host.now_ms();
  for (const auto& [id, n, how] : gone) {
    auto* r = store().find_mut(id);
    const std::string who = peers_.label(n);
    std::string content;
    switch (how) {
      case Lost::Ended:
        content = fmt::format("{}'s terminal ended before it reported a result; send the task again", who);
        break;
      case Lost::Restarted:
        content = fmt::format("{} was restarted before it reported a result; send the task again", who);
        break;
      case Lost::WithKorvale:
        content = fmt::format("Korvale restarted before {} reported a result; send the task again", who);
        break;
    }
    r->result = failed_result(*r, content, now);
    r->delivery.state = bw::TaskState::Failed;
    r->lost = how;
    settle_forwarded(id);
    // Said as Korvale's own words: the recipient reported nothing. A sender
    // whose ask ended before this was told the task stays open, so it hears
    // that the task ended.
    if (!r->forwarded_from) {
      (void)tell_sender_end(host, *r, fmt::format("[korvale] Task {} for {} ended without a result: {}", id, who, content));
    }
  }
  book_.dirty();
  return gone.size();
}

size_t TaskFlow::deliver_held(BridgeHost& host) {
  std::vector<std::pair<std::string, uint64_t>> ready;  // id, recipient node
  for (const auto& r : store().records) {
    if (!store().current(r) || r.result || r.delivery.state != bw::TaskState::Pending || !r.delivery.held ||
        r.lease) {
      continue;
    }
    const auto n = parse_terminal_id(r.delivery.recipient);
    if (!n || !typing_.at_ready_prompt(host, *n) || host.hold(*n, peers_.kind_of(*n))) continue;
    ready.emplace_back(r.delivery.id, *n);
  }
  size_t count = 0;
  for (const auto& [id, n] : ready) {
    auto* r = store().find_mut(id);
    if (!r) continue;
    const auto s = parse_terminal_id(r->delivery.sender);
    const std::string sender = s ? peers_.label_with_machine(*s) : r->delivery.sender;
    if (!typing_.type_into(host, n, task_text(host, r->delivery, sender, r->round_limit, n), true)) continue;
    delivered(host, *r, n, host.now_ms(), true);
    r->delivery.held.reset();
    ++count;
  }
  if (count) book_.dirty();
  return count;
}

size_t TaskFlow::reroute_held(BridgeHost& host) {
  std::vector<std::string> candidates;
  for (const auto& r : store().records) {
    const auto& d = r.delivery;
    if (!store().current(r) || r.result || d.state != bw::TaskState::Pending || !d.held || r.lease) continue;
    if (!d.contract || !d.contract->reroute || r.forwarded_from) continue;
    if (!parse_terminal_id(d.recipient) || !parse_terminal_id(d.sender)) continue;
    candidates.push_back(d.id);
  }
  size_t count = 0;
  for (const auto& id : candidates) {
    auto* r = store().find_mut(id);
    if (!r) continue;
    const uint64_t busy = *parse_terminal_id(r->delivery.recipient);
    const uint64_t sender = *parse_terminal_id(r->delivery.sender);
    const auto reason = host.hold(busy, peers_.kind_of(busy));
    if (!reason) continue;
    const auto substitute = stand_in(host, sender, busy);
    if (!substitute) continue;
    const std::string note =
        fmt::format("{} can't take it now: {}; {} took it", peers_.label(busy), *reason, peers_.label(*substitute));
    // Typed as the substitute's task before anything changes: if the host
    // cannot type it, the task stays held for its first recipient and the
    // sender is not told that somebody took it.
    bw::TaskDelivery as_rerouted = r->delivery;
    as_rerouted.recipient = terminal_id(*substitute);
    as_rerouted.held.reset();
    as_rerouted.rerouted = note;
    if (!typing_.type_into(host, *substitute,
                           task_text(host, as_rerouted, peers_.label(sender), r->round_limit, *substitute), true))
      continue;
    r->delivery = std::move(as_rerouted);
    delivered(host, *r, *substitute, host.now_ms(), true);
    typing_.notify(host, sender, "[korvale] " + note, false);
    ++count;
  }
  if (count) book_.dirty();
  return count;
}

void TaskFlow::change_not_saved(BridgeHost& host) {
  if (!store().changed_since_savepoint()) {
    store().forget_savepoint();
    return;
  }
  book_.changed();
  for (const auto& r : store().roll_back()) {
    if (r.delivery.state != bw::TaskState::Delivered || r.forwarded_to) continue;
    const auto n = parse_terminal_id(r.delivery.recipient);
    if (n) {
      typing_.notify(
          host, *n,
          fmt::format("[korvale] Task {} could not be saved and was withdrawn; stop working on it.", r.delivery.id),
          true);
    }
  }
}

}  // namespace bridge_core
