#include <fmt/format.h>

#include "bridge_core/ids.h"
#include "bridge_core/tasks/result_notice.h"
#include "bridge_core/tasks/task_flow.h"
#include "bridge_wire/rules.h"
#include "bridge_wire/text.h"

// What happens to a task once it exists: its recipient takes it and reports,
// its sender waits for the result, cancels it or has it replaced; stopping a
// task stops every unfinished hand-off made from it.
namespace bridge_core {
namespace {

using bw::ErrorCode;

}  // namespace

std::optional<bw::WireResponse::NextTask> TaskFlow::poll_next_task(BridgeHost& host, uint64_t peer,
                                                                   bool confirms) {
  const uint64_t now = host.now_ms();
  // A task handed out is the recipient's, or counted as handed out, once
  // that is on disk.
  store().savepoint();
  auto* r = store().oldest_pending_for(terminal_id(peer), now);
  if (!r) {
    store().forget_savepoint();
    return std::nullopt;
  }
  handed_ = Handed{r->delivery.id,     r->delivery.recipient, std::nullopt,       r->handed_out,
                   r->delivery.delivered_at_ms, r->delivered_run,      r->typed_into_a_turn, r->typed};
  bw::WireResponse::NextTask answer{std::nullopt, confirms, false};
  if (confirms) {
    // Still pending: the waiter's only while its hold stands.
    r->lease = tasks::TaskRecord::Lease{++last_lease_, now + kLeaseMs};
    handed_->lease = r->lease->id;
    answer.handed_out_before = r->handed_out > 0;
    ++r->handed_out;
  } else {
    delivered(host, *r, peer, now, false);
  }
  answer.task = r->delivery;
  // Written out as the waiter will hold it once it says it took it.
  answer.task->state = bw::TaskState::Delivered;
  if (!answer.task->delivered_at_ms) answer.task->delivered_at_ms = now;
  book_.dirty();
  book_.tell();
  return answer;
}

namespace {

// Why a waiter cannot take the task now, in words; none when it can.
std::optional<std::string> why_not_taken(const tasks::TaskRecord& r, std::optional<uint64_t> lease, uint64_t now) {
  const std::string& id = r.delivery.id;
  if (r.result) {
    return fmt::format("task {} ended before it was taken ({})", id,
                       r.delivery.state == bw::TaskState::Failed ? "failed" : "completed");
  }
  if (r.delivery.state != bw::TaskState::Pending) {
    if (r.typed) return fmt::format("task {} was typed into its recipient's prompt meanwhile", id);
    return fmt::format("task {} was taken by another waiter meanwhile", id);
  }
  if (r.held_by_a_waiter(now)) {
    if (lease && r.lease->id == *lease) return std::nullopt;
    return fmt::format("task {} is held by another waiter; only that waiter can take it", id);
  }
  if (lease) {
    return fmt::format("task {} was not taken within {} s of being handed out; it is pending again for the next "
                       "`korvale next`",
                       id, TaskFlow::kLeaseMs / 1000);
  }
  return fmt::format("task {} was not handed to this waiter; `korvale next` hands it out", id);
}

}  // namespace

Outcome TaskFlow::take(BridgeHost& host, const Handed& handed) {
  const uint64_t now = host.now_ms();
  const auto* kept = store().find(handed.task_id);
  if (!kept || !store().current(*kept)) return missing_task(handed.task_id);
  if (auto why = why_not_taken(*kept, handed.lease, now)) return err(ErrorCode::Conflict, std::move(*why));
  const auto node = parse_terminal_id(handed.recipient);
  if (!node) return missing_task(handed.task_id);
  store().savepoint();
  auto* r = store().find_mut(handed.task_id);
  r->lease.reset();
  delivered(host, *r, *node, now, false);
  book_.dirty();
  book_.tell();
  return reply(bw::WireResponse::TaskTaken{handed.task_id});
}

Outcome TaskFlow::taken_elsewhere(BridgeHost& host, uint64_t peer, std::string_view task_id) const {
  const auto* r = store().find(task_id);
  if (!r || !store().current(*r)) return missing_task(task_id);
  if (r->delivery.recipient != terminal_id(peer)) {
    return err(ErrorCode::Forbidden, "only the task recipient can take it");
  }
  // No hold is this request's: it names no hand-out.
  return err(ErrorCode::Conflict, *why_not_taken(*r, std::nullopt, host.now_ms()));
}

void TaskFlow::take_back(const Handed& handed, bool written) {
  const auto* kept = store().find(handed.task_id);
  if (!kept || !store().current(*kept) || kept->result || kept->delivery.recipient != handed.recipient) return;
  auto* r = store().find_mut(handed.task_id);
  if (handed.lease) {
    // Only this waiter's hold: another's, or a delivery since, stands.
    if (!kept->lease || kept->lease->id != *handed.lease || kept->delivery.state != bw::TaskState::Pending) return;
    r->lease.reset();
    // Never written out: nobody can have printed it.
    if (!written) r->handed_out = handed.handed_out;
  } else {
    // Only the delivery this answer made: a result, a cancel or another
    // hand-out since leaves the task as it is.
    if (kept->delivery.state != bw::TaskState::Delivered) return;
    r->delivery.state = bw::TaskState::Pending;
    r->delivery.delivered_at_ms = handed.delivered_at_ms;
    r->delivered_run = handed.delivered_run;
    r->typed_into_a_turn = handed.typed_into_a_turn;
    r->typed = handed.typed;
  }
  book_.dirty();
  book_.tell();
}

Outcome TaskFlow::submit_result(BridgeHost& host, uint64_t submitter, std::string_view task_id,
                                const std::string& content, bool failed) {
  if (auto checked = bw::check_result(content); !checked) return err(checked.error().code, checked.error().message);
  const uint64_t now = host.now_ms();
  auto* r = store().find_mut(task_id);
  if (!r || !store().current(*r)) return missing_task(task_id);
  const std::string me = terminal_id(submitter);
  if (r->delivery.recipient != me) return err(ErrorCode::Forbidden, "only the task recipient can submit its result");
  if (r->result) return err(ErrorCode::Conflict, "task already has a result");
  const auto state = failed ? bw::TaskState::Failed : bw::TaskState::Completed;
  bw::TaskResult result{std::string(task_id), r->delivery.sender, me, now, state, content};
  if (r->forwarded_from) {
    // The result goes back to the sender's machine in one host-wire frame.
    const hw::OutboxItem item{federation::result_item_id(task_id), *r->forwarded_from, peers_.topology().revision,
                              hw::forwarded::Result{result}};
    if (!federation::fits_forward_frame(peers_.topology().layer, item)) {
      return err(ErrorCode::InvalidRequest, fmt::format("this result is too large to send back to {}; shorten it",
                                                        federation::machine_label(*r->forwarded_from)));
    }
  }
  r->result = result;
  r->delivery.state = state;
  book_.dirty();
  if (r->forwarded_from) {
    settle_forwarded(task_id);
  } else {
    (void)tell_sender_end(host, *r, result_notice(task_id, peers_.label(submitter), state, content));
  }
  return reply(bw::WireResponse::ResultSubmitted{std::move(result)});
}

bool TaskFlow::tell_sender_end(BridgeHost& host, tasks::TaskRecord& record, std::string text) {
  const auto sender = parse_terminal_id(record.delivery.sender);
  if (!sender || record.end_told || !peers_.types_into(*sender) ||
      waiters_.contains(record.delivery.id)) {
    return false;
  }
  typing_.notify(host, *sender, std::move(text), true);
  record.end_told = true;
  book_.dirty();
  return true;
}

Outcome TaskFlow::wait_result(uint64_t peer, std::string_view task_id, uint64_t timeout_ms) {
  const auto* r = store().find(task_id);
  if (!r) return missing_task(task_id);
  if (r->delivery.sender != terminal_id(peer)) {
    return err(ErrorCode::Forbidden, "only the task sender can wait for its result");
  }
  if (auto result = poll_result(peer, task_id)) {
    bw::WireResponse::TaskResult answer{std::move(result)};
    answer.names = peers_.names_in(answer);
    return reply(std::move(answer));
  }
  if (timeout_ms == 0) return reply(bw::WireResponse::TaskResult{});
  return outcome::WaitResult{std::string(task_id), peer, std::min(timeout_ms, bw::limits::kLongestWaitMs)};
}

std::optional<bw::TaskResult> TaskFlow::poll_result(uint64_t peer, std::string_view task_id) {
  const auto* r = store().find(task_id);
  if (!r || r->delivery.sender != terminal_id(peer) || !r->result) return std::nullopt;
  if (!r->result_read) {
    store().mark_read(task_id);
    book_.dirty();
  }
  return r->result;
}

void TaskFlow::wait_started(const std::string& task_id) { ++waiters_[task_id]; }

void TaskFlow::wait_ended(const std::string& task_id) {
  const auto it = waiters_.find(task_id);
  if (it == waiters_.end()) return;
  if (--it->second == 0) waiters_.erase(it);
}

Outcome TaskFlow::cancel_task(BridgeHost& host, uint64_t sender, std::string_view task_id,
                              const std::optional<std::string>& reason) {
  if (auto checked = bw::check_reason(reason); !checked) return err(checked.error().code, checked.error().message);
  const auto* r = store().find(task_id);
  if (!r || !store().current(*r)) return missing_task(task_id);
  if (r->delivery.sender != terminal_id(sender))
    return err(ErrorCode::Forbidden, "only the task's sender can cancel it");
  if (r->result) return err(ErrorCode::Conflict, "task already has a result");
  const std::string who = peers_.label(sender);
  const std::string_view trimmed = reason ? bw::text::trim(*reason) : std::string_view();
  const std::string text =
      trimmed.empty() ? fmt::format("cancelled by {}", who) : fmt::format("cancelled by {}: {}", who, trimmed);
  auto stopped = stop_chain(host, task_id, text, tasks::CancelReason::Sender, [&](std::string_view t) {
    return fmt::format("[korvale] Task {} was cancelled by {}; stop working on it.", t, who);
  });
  if (!stopped.root_result) return missing_task(task_id);
  return reply(bw::WireResponse::TaskCancelled{std::move(*stopped.root_result), std::move(stopped.ids)});
}

TaskFlow::Stopped TaskFlow::stop_chain(BridgeHost& host, std::string_view root, const std::string& text,
                                       tasks::CancelReason reason, const Notice& notice) {
  Stopped stopped;
  stopped.ids.emplace_back(root);
  for (size_t i = 0; i < stopped.ids.size(); ++i) {
    for (const auto& r : store().records) {
      if (store().current(r) && !r.result && r.delivery.parent == stopped.ids[i]) stopped.ids.push_back(r.delivery.id);
    }
  }
  const uint64_t now = host.now_ms();
  std::vector<std::pair<uint64_t, std::string>> notices;
  for (size_t i = 0; i < stopped.ids.size(); ++i) {
    const std::string& id = stopped.ids[i];
    auto* r = store().find_mut(id);
    if (!r) continue;
    std::string own = text;
    if (r->forwarded_to && !store().in_outbox(id)) {
      own += fmt::format("; it had already reached {}, which can't be stopped from here yet",
                         federation::machine_label(*r->forwarded_to));
    }
    const bool was_delivered = r->delivery.state == bw::TaskState::Delivered;
    r->result = failed_result(*r, std::move(own), now);
    r->delivery.state = bw::TaskState::Failed;
    r->delivery.held.reset();
    r->cancel_reason = i == 0 ? reason : tasks::CancelReason::Cascade;
    if (was_delivered && !r->forwarded_to) {
      if (const auto n = parse_terminal_id(r->delivery.recipient)) notices.emplace_back(*n, id);
    }
    if (i == 0) stopped.root_result = r->result;
    settle_forwarded(id);
  }
  book_.dirty();
  for (const auto& [node, id] : notices) {
    typing_.notify(host, node, notice(id), true);
  }
  return stopped;
}

void TaskFlow::supersede(BridgeHost& host, uint64_t sender, std::string_view old_id, std::string_view new_id) {
  if (auto* old = store().find_mut(old_id)) old->delivery.superseded_by = std::string(new_id);
  const std::string who = peers_.label(sender);
  stop_chain(host, old_id, fmt::format("replaced by task {} from {}", new_id, who), tasks::CancelReason::Replaced,
             [&](std::string_view t) {
               return fmt::format("[korvale] Task {} was replaced by Task {} from {}; stop working on it.", t, new_id,
                                  who);
             });
  book_.dirty();
}

void TaskFlow::settle_forwarded(std::string_view task_id) {
  const auto* r = store().find(task_id);
  if (!r) return;
  if (r->forwarded_from && r->result) {
    store().queue({federation::result_item_id(task_id), *r->forwarded_from, peers_.topology().revision,
                   hw::forwarded::Result{*r->result}});
    book_.dirty();
  }
  if (r->forwarded_to) {
    if (store().unqueue(task_id)) book_.dirty();
  }
}

}  // namespace bridge_core
