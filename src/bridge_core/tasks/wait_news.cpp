#include <fmt/format.h>

#include "bridge_core/ids.h"
#include "bridge_core/tasks/task_flow.h"
#include "platform/text/quoted.h"

// What a sender waiting on a task hears between the start of its wait and
// the result: the state of the task's recipient, each time it changes what
// the task waits on. A sender who waits in silence for minutes cannot tell
// an agent at work from one stuck at a question or one that gave up.
namespace bridge_core {
namespace {

namespace hwa = host_wire::attention;

using bw::Standing;

// A task typed into a turn that still ran waits in the program's queue: the
// end of that turn is followed at once by the queued task's own turn. Only
// a turn end that lasts this long is one of the task's.
constexpr uint64_t kQueuedTurnStartMs = 1'500;

// The key of a standing that one key tells from every other.
std::string key_of(Standing standing) { return std::string(json::wire_name(standing)); }

// What the answer to its sending told the sender: the task went in, was
// held, or waits in the queue.
Standing known_at_sending(const tasks::TaskRecord& r) {
  if (r.delivery.state != bw::TaskState::Pending) return Standing::Working;
  if (!r.delivery.held) return Standing::Queued;
  return *r.delivery.held == kNotRunningHold ? Standing::NotRunning : Standing::Held;
}

// One question told once: by its id, which stays while only its wording
// changes (the agent's hook and its screen word it differently).
std::string question_key(const hwa::Status& status) {
  return status.prompt ? *status.prompt : status.reason.value_or("");
}

// ": "the question"", or nothing for an empty reason.
std::string quoted_reason(const std::optional<std::string>& reason) {
  if (!reason || reason->empty()) return {};
  return ": " + text::debug_quoted(*reason);
}

}  // namespace

TaskFlow::WaitState TaskFlow::wait_state(BridgeHost& host, const tasks::TaskRecord& r) const {
  const auto& d = r.delivery;
  const std::string& id = d.id;
  if (r.forwarded_to) {
    const std::string machine = federation::machine_label(*r.forwarded_to);
    if (d.state != bw::TaskState::Pending) {
      return {Standing::Working, {}, fmt::format("task {} reached {}", id, machine)};
    }
    const auto* why = notes_.why_waiting(r);
    if (why && store().in_outbox(id)) {
      // Keyed by the reason too: a new reason under the same standing is news.
      return {Standing::Machine, *why, fmt::format("task {} has not reached {} yet: {}", id, machine, *why)};
    }
    return {Standing::Queued, {}, fmt::format("task {} is on its way to {}", id, machine)};
  }
  const auto n = parse_terminal_id(d.recipient);
  if (!n) return {known_at_sending(r), {}, {}};
  const std::string who = peers_.label(*n);

  if (d.state == bw::TaskState::Pending) {
    // A task that was never held waits to be taken with `korvale next`, as
    // its sending said; a held one goes in once its terminal runs and is free.
    if (!d.held) return {Standing::Queued, {}, fmt::format("{} has not taken task {} yet", who, id)};
    if (!host.has_running_terminal(*n)) {
      if (auto how = host.ended(*n)) {
        return {Standing::Exited,
                {},
                fmt::format("{}'s program {}; task {} goes in if {} is started again", who, *how, id, who)};
      }
      return {Standing::NotRunning,
              {},
              fmt::format("{}'s terminal is not running; task {} goes in once it runs again and is free", who, id)};
    }
    if (!typing_.past_its_start(host, *n)) {
      return {Standing::Starting, {}, fmt::format("{} is starting; task {} goes in once it is ready", who, id)};
    }
    if (auto why = host.hold(*n, peers_.kind_of(*n))) {
      return {
          Standing::Held, {}, fmt::format("{} can't take task {} now: {}; it goes in once that clears", who, id, *why)};
    }
    if (!typing_.at_ready_prompt(host, *n)) {
      return {Standing::Held, {}, fmt::format("{} is not at its prompt; task {} goes in once it is", who, id)};
    }
    return {Standing::Queued, {}, fmt::format("{} has not taken task {} yet", who, id)};
  }

  const std::string working = fmt::format("{} is working on task {}", who, id);
  // A shell took it with `korvale next`: its screen says nothing of the task.
  if (!peers_.types_into(*n)) return {Standing::Working, {}, working};
  const auto status = host.attention(*n);
  // A question the task's turn asks is said as that question, though the
  // host holds other tasks for it too.
  const bool asks = status && (status->state == hwa::State::NeedsApproval || status->state == hwa::State::NeedsInput) &&
                    !hwa::reason_after(*status, hwa::kUsageLimit);
  if (!asks) {
    if (auto why = host.hold(*n, peers_.kind_of(*n))) {
      return {Standing::Stuck, {}, fmt::format("{} can't go on with task {} now: {}", who, id, *why)};
    }
  }
  if (!status) return {Standing::Working, {}, working};  // the tick fails a task whose program ended
  // Only what happened after the task went in says how the task goes. A
  // held task goes in when its agent's turn ends or it is interrupted, in
  // the millisecond that status came if the host is quick: a status of the
  // delivery's own millisecond is the one the task was typed over.
  const bool since_delivery = d.delivered_at_ms && status->since_ms > *d.delivered_at_ms;
  const std::string look = fmt::format("run korvale check \"{}\" to see its screen", who);
  switch (status->state) {
    case hwa::State::NeedsApproval:
      return {Standing::Approval, question_key(*status),
              fmt::format("{} is waiting for approval{}; task {} goes on once someone answers", who,
                          quoted_reason(status->reason), id)};
    case hwa::State::NeedsInput:
      return {Standing::Question, question_key(*status),
              fmt::format("{} is waiting for an answer{}; task {} goes on once someone answers", who,
                          quoted_reason(status->reason), id)};
    case hwa::State::TurnDone:
      // The agent's own word that its turn ended; a quiet screen alone may
      // be an agent that thinks.
      if (since_delivery && status->source != hwa::Source::Heuristic &&
          (!r.typed_into_a_turn || host.now_ms() >= status->since_ms + kQueuedTurnStartMs)) {
        return {Standing::Stopped,
                {},
                fmt::format("{} stopped working without reporting a result for task {}; {}", who, id, look)};
      }
      break;
    case hwa::State::Idle:
      // Interrupted: by its own hook or as its screen shows. Any other idle
      // (a session that starts as the task goes in, or after the turn
      // ended) changes nothing the sender heard.
      if (since_delivery && status->reason == hwa::kInterrupted) {
        return {Standing::Interrupted,
                {},
                fmt::format("{} was interrupted (a question it asked was denied, or Esc was pressed) "
                            "and waits at its prompt without a result for task {}; {}",
                            who, id, look)};
      }
      return {std::nullopt, {}, {}};
    default:
      break;
  }
  return {Standing::Working, {}, working};
}

std::optional<TaskFlow::WaitNews> TaskFlow::wait_news(BridgeHost& host, std::string_view task_id) {
  const std::string id(task_id);
  const auto* r = store().find(task_id);
  if (!r || r->result) {
    wait_heard_.erase(id);
    return std::nullopt;
  }
  auto now = wait_state(host, *r);
  if (!now.standing) return std::nullopt;
  std::string key = key_of(*now.standing);
  if (!now.question.empty()) key += " " + now.question;
  const auto found = wait_heard_.find(id);
  // Until the sender heard something, what its sending said, as the task
  // stands now (a queued task taken since was taken as it said).
  const std::string before = found != wait_heard_.end() ? found->second.key : key_of(known_at_sending(*r));
  if (key == before) return std::nullopt;
  auto& heard = wait_heard_[id];
  heard.key = std::move(key);
  // The same words again (a question drawn anew that reads as the one
  // before it) tell the sender nothing new.
  if (now.line.empty() || now.line == heard.line) return std::nullopt;
  heard.line = now.line;
  if (bw::left_off(*now.standing)) {
    // The sender's ask ends on this: it has heard how the task ended, and a
    // later word of it is not typed in as a new turn.
    store().find_mut(task_id)->end_told = true;
    book_.dirty();
  }
  return WaitNews{std::move(now.line), *now.standing};
}

}  // namespace bridge_core
