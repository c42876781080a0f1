#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "usage_db/error.h"
#include "usage_db/sqlite/connection.h"
#include "usage_stats/attribute/task_info.h"
#include "usage_stats/attribute/world.h"

// The `tasks` table: one row per task record inside the window, with its
// place and the totals of its raw and rolled-up calls.
namespace usage_db {

using TaskRecords = std::map<std::string, usage_stats::attribute::TaskInfo>;

struct TaskPlace {
  std::optional<std::string> project_id;
  std::optional<std::string> canvas_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> role;
  // The agent word of the program the recipient runs, as its last peer fact
  // names it; for a task none of whose calls tell it.
  std::optional<std::string> agent;
};

// When a task counts as having happened, for the window: its end, else its
// creation, else its start, else 0.
int64_t task_moment(const usage_stats::attribute::TaskInfo& task);

TaskPlace task_place(const usage_stats::attribute::World& world, const usage_stats::attribute::TaskInfo& task);

// Rewrites the rows of the given tasks (all tasks when absent, or when more
// than 64 are given) inside the caller's transaction. Only tasks whose
// moment is not below `cut` get a row (every task when cut <= 0).
std::expected<void, Error> refresh_tasks(sqlite::Connection& conn, const usage_stats::attribute::World& world,
                                         const TaskRecords& tasks, int64_t cut,
                                         const std::optional<std::set<std::string>>& keys);

// Tasks whose stored row no longer matches their record.
struct TaskChanges {
  std::set<std::string> class_changed;   // the class of their calls may change
  std::vector<std::string> row_changed;  // their row must be rewritten
};
std::expected<TaskChanges, Error> task_changes(sqlite::Connection& conn, const usage_stats::attribute::World& world,
                                               const TaskRecords& tasks, int64_t cut);

}  // namespace usage_db
