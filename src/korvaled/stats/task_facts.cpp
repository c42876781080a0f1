/*
 * Turns the task events of a bridge into facts and records them in the shared Stats. task_event
 * first drops what collection does not cover; fact then fills the fields, taking event and state
 * from outcome_of and the names from peer. The layer's key and prefix are worked out once, when
 * observer builds the TaskFacts, which shares ownership of Stats and so keeps it alive.
 */
#include "korvaled/stats/task_facts.h"

#include <variant>

namespace korvaled::stats {

namespace {

namespace kind = bridge_core::observer::kind;
using facts::TaskEventKind;
using facts::TaskState;

struct Outcome {
  TaskEventKind event;
  TaskState state;
};

// Pending and Delivered both count as Open, so a fact's state alone does not tell whether a task
// was delivered.
TaskState state_of(bridge_wire::TaskState state) {
  switch (state) {
    case bridge_wire::TaskState::Pending:
    case bridge_wire::TaskState::Delivered:
      return TaskState::Open;
    case bridge_wire::TaskState::Completed:
      return TaskState::Done;
    case bridge_wire::TaskState::Failed:
      return TaskState::Failed;
  }
  return TaskState::Open;
}

// The kind of the event decides the state, not the state stored in the task; only the last branch
// reads event.task. A kind not named here compiles into that last branch and is recorded as
// SessionEnded, so a new kind needs its own branch above it.
Outcome outcome_of(const bridge_core::observer::TaskEvent& event) {
  return std::visit(
      [&](const auto& k) -> Outcome {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, kind::Created>) {
          return {TaskEventKind::Created, TaskState::Open};
        } else if constexpr (std::is_same_v<K, kind::Delivered>) {
          return {TaskEventKind::Delivered, TaskState::Open};
        } else if constexpr (std::is_same_v<K, kind::Finished>) {
          return {TaskEventKind::Result, k.failed ? TaskState::Failed : TaskState::Done};
        } else if constexpr (std::is_same_v<K, kind::Cancelled>) {
          return {TaskEventKind::Cancelled, TaskState::Cancelled};
        } else if constexpr (std::is_same_v<K, kind::OverBudget>) {
          return {TaskEventKind::Expired, TaskState::Failed};
        } else if constexpr (std::is_same_v<K, kind::Superseded>) {
          return {TaskEventKind::Replaced, TaskState::Cancelled};
        } else {
          return {TaskEventKind::SessionEnded, state_of(event.task.state)};
        }
      },
      event.kind);
}

}  // namespace

std::unique_ptr<bridge_core::observer::TaskObserver> Stats::observer(std::shared_ptr<Stats> stats,
                                                                     const host_wire::bridge::LayerKey& layer) {
  return std::make_unique<TaskFacts>(layer_key_text(layer), host_wire::bridge::layer_prefix(layer), std::move(stats));
}

// With the prefix "p", "terminal-07" becomes "p:07", keeping its zero, while "terminal-7a" and a
// bare "terminal-" come back unchanged.
std::string TaskFacts::peer(std::string_view name) const {
  constexpr std::string_view kHead = "terminal-";
  if (name.size() <= kHead.size() || !name.starts_with(kHead)) return std::string(name);
  const std::string_view digits = name.substr(kHead.size());
  for (char c : digits) {
    if (c < '0' || c > '9') return std::string(name);
  }
  return peer_prefix_ + ":" + std::string(digits);
}

facts::TaskEvent TaskFacts::fact(const bridge_core::observer::TaskEvent& event, std::string host) const {
  const Outcome outcome = outcome_of(event);
  const auto& task = event.task;
  facts::TaskEvent f;
  f.host = std::move(host);
  f.layer_key = layer_key_;
  f.task_id = task.id;
  f.event = outcome.event;
  f.at_ms = signed_ms(event.at_ms);
  f.sender = peer(task.sender);
  f.recipient = peer(task.recipient);
  f.parent = task.parent;
  f.rework_of = task.rework_of;
  f.replaces = task.replaces;
  f.round = task.round;
  f.state = outcome.state;
  f.forwarded_from = event.forwarded_from;
  f.forwarded_to = event.forwarded_to;
  if (const auto* delivered = std::get_if<kind::Delivered>(&event.kind)) f.typed = delivered->typed;
  // Only a Finished event with lost set fills f.lost; otherwise the field keeps its initial value.
  if (const auto* finished = std::get_if<kind::Finished>(&event.kind); finished && finished->lost) {
    switch (*finished->lost) {
      case bridge_core::tasks::Lost::Ended:
        f.lost = facts::TaskLost::Ended;
        break;
      case bridge_core::tasks::Lost::Restarted:
        f.lost = facts::TaskLost::Restarted;
        break;
      case bridge_core::tasks::Lost::WithKorvale:
        f.lost = facts::TaskLost::KorvaleRestarted;
        break;
    }
  }
  return f;
}

void TaskFacts::task_event(const bridge_core::observer::TaskEvent& event) {
  // The event's time is converted as fact converts it, so the value compared is the one recorded.
  // An event at exactly active_since_ms is kept.
  if (!stats_->active() || signed_ms(event.at_ms) < stats_->active_since_ms()) return;
  std::vector<facts::Fact> one;
  one.emplace_back(fact(event, stats_->host_id()));
  stats_->record(std::move(one));
}

}  // namespace korvaled::stats
