#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge_wire/task.h"
#include "platform/json/json.h"

// What became of a task: its result, the rows of the `tasks` list, and how
// far a task handed to another machine has got.
namespace bridge_wire {

struct TaskResult {
  std::string task_id;
  std::string sender;
  std::string recipient;
  uint64_t completed_at_ms = 0;
  TaskState state = TaskState::Completed;  // completed or failed
  std::string content;
  // Failed by Korvale itself (its time ran out, its agent ended, it was
  // cancelled or replaced), not reported by its recipient.
  bool by_korvale = false;
  friend bool operator==(const TaskResult&, const TaskResult&) = default;
};

// Any name a reader does not know reads as Unknown, so an older tool keeps
// working when a newer host adds a state.
enum class ForwardedState {
  Queued,     // still in the outbox; the delivery is pending
  Forwarded,  // acknowledged by the machine; no result yet
  Unknown,
};

struct ForwardedTask {
  std::string machine;  // "local" is the home machine
  ForwardedState state = ForwardedState::Queued;
  std::optional<std::string> waiting;  // while queued: the machine's note
  friend bool operator==(const ForwardedTask&, const ForwardedTask&) = default;
};

struct TaskSummary {
  TaskDelivery delivery;
  std::optional<TaskResult> result;  // written as null when absent
  bool result_unread = false;        // a result the sender has not received yet
  std::optional<ForwardedTask> forwarded;
  // Pending, handed to a waiter that has not yet said it took it.
  bool handed_out = false;
  friend bool operator==(const TaskSummary&, const TaskSummary&) = default;
};

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::TaskResult> {
  using T = bridge_wire::TaskResult;
  static constexpr auto record =
      json::record<T>("TaskResult", json::field("task_id", &T::task_id), json::field("sender", &T::sender),
                      json::field("recipient", &T::recipient), json::field("completed_at_ms", &T::completed_at_ms),
                      json::field("state", &T::state), json::field("content", &T::content),
                      json::field("by_korvale", &T::by_korvale, json::Default | json::OmitDefault))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::ForwardedState> {
  using E = bridge_wire::ForwardedState;
  static constexpr auto enumeration =
      json::enumeration<E>("ForwardedState",
                           {{E::Queued, "queued"}, {E::Forwarded, "forwarded"}, {E::Unknown, "unknown"}})
          .accepting_empty_object()
          .with_fallback(E::Unknown);
};

template <>
struct json::Describe<bridge_wire::ForwardedTask> {
  using T = bridge_wire::ForwardedTask;
  static constexpr auto record =
      json::record<T>("ForwardedTask", json::field("machine", &T::machine), json::field("state", &T::state),
                      json::field("waiting", &T::waiting, json::OmitAbsent))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::TaskSummary> {
  using T = bridge_wire::TaskSummary;
  static constexpr auto record =
      json::record<T>("TaskSummary", json::field("delivery", &T::delivery), json::field("result", &T::result),
                      json::field("result_unread", &T::result_unread),
                      json::field("forwarded", &T::forwarded, json::OmitAbsent),
                      json::field("handed_out", &T::handed_out, json::Default | json::OmitDefault))
          .with_array_form();
};
