#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usage_stats/attribute/task_window.h"

// One task record: a bridge task or a direct conversation, who sent it and
// who worked on it, how it relates to other tasks, its times and how it
// stands. World::tasks (world.h) computes them all at once.
namespace usage_stats::attribute {

enum class TaskStatus {
  Running,
  Done,
  Failed,
  Abandoned,
  Superseded,
  NoResult,
  // Its agent was stopped in it: open, the agent at its prompt (a question
  // denied, Escape) and not gone on since; or failed by Korvale when a
  // restart of the agent or of Korvale took the agent away.
  Interrupted,
  // Open, and no agent has taken it up.
  Open
};

struct TaskInfo {
  std::string task_key;
  TaskKind kind = TaskKind::Bridge;
  TaskStatus status = TaskStatus::Running;
  std::optional<std::string> recipient_peer;
  std::optional<std::string> sender_peer;  // never for a direct conversation
  std::optional<std::string> parent_key;
  std::optional<std::string> rework_of_key;
  std::optional<std::string> superseded_by_key;
  std::optional<int64_t> created_ms;
  std::optional<int64_t> delivered_ms;
  std::optional<int64_t> started_ms;  // start of the task's earliest window
  std::optional<TaskBy> start_by;     // absent when no window carries the task
  std::optional<int64_t> ended_ms;

  friend bool operator==(const TaskInfo&, const TaskInfo&) = default;
};

// "running", "done", "failed", "abandoned", "superseded", "no_result",
// "interrupted", "open".
std::string_view status_word(TaskStatus status);
// "bridge" or "direct".
std::string_view kind_word(TaskKind kind);

}  // namespace usage_stats::attribute
