#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A span of one terminal's time line that its calls are attributed to: a
// bridge task handed to the terminal, or a direct conversation with the
// user typed into it. World::windows_in (world.h) computes them.
namespace usage_stats::attribute {

enum class TaskKind {
  Bridge,
  Direct
};

// How a window's start was learnt: from a prompt the agent saw, from the
// bridge typing the task into the agent's prompt (both exact), or only from
// the bridge's delivery of the task (approximate: a task taken with
// `korvale next`, or told by an older host).
enum class TaskBy {
  Hook,
  Delivered,
  Typed
};

enum class WindowEnd {
  Next,    // the terminal's next window began
  Result,  // the task's result was handed back
  Closed,  // the terminal closed
  Idle     // a direct conversation went quiet for more than the idle gap
};

struct TaskWindow {
  std::string peer;                // the peer id the windows were computed for
  std::optional<std::string> key;  // task key or direct key; absent for a task id that named nothing
  TaskKind kind = TaskKind::Bridge;
  TaskBy by = TaskBy::Hook;
  int64_t start = 0;                // first instant covered
  std::optional<int64_t> end;       // first instant no longer covered; absent while open
  std::optional<WindowEnd> end_by;  // present exactly when `end` is

  bool covers(int64_t t) const { return start <= t && (!end || t < *end); }

  friend bool operator==(const TaskWindow&, const TaskWindow&) = default;
};

// How soon after a delivery the agent's program reports the task as its
// prompt; a prompt later than this is a person's own.
inline constexpr int64_t kTakenWithinMs = 60'000;

// A conversation counts as idle only after a gap strictly longer than this.
inline constexpr int64_t kIdleGapMs = 1'800'000;

// "direct:<peer id>:<start ms>", the key of a direct conversation.
std::string direct_key(std::string_view peer_id, int64_t start_ms);

// "hook", "delivered" or "typed", as the store writes them.
std::string_view task_by_word(TaskBy by);

}  // namespace usage_stats::attribute
