#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvale-desktop/statistics/views/tasks/task_lines.h"
#include "usage_stats/metrics/distribution.h"

namespace korvale_desktop::statistics::views {

using ::usage_stats::metrics::Distribution;

// One row of the spread table: the tasks of a role (or the direct
// conversations), and the tokens and the cost per task of those finished.
struct Spread {
  std::string label;
  std::size_t tasks = 0;                     // every task of the row
  std::size_t unfinished = 0;                // of them, those running, stopped in or not taken up
  std::optional<Distribution> token_spread;  // of the finished ones
  std::optional<Distribution> cost_spread;   // none when no finished task has a known cost
  friend bool operator==(const Spread&, const Spread&) = default;
};

// Whether a task is not finished: at work, its agent stopped in it, or
// taken up by nobody; what it took so far is no measure of a task.
bool unfinished(const TaskLine& line);

// One row per role of the tasks handed between agents (roles in byte
// order, "No role" for none), then "Direct conversations" when there are
// any: over the very lines the tasks table lists, so that its counts are
// the table's.
std::vector<Spread> spreads(std::span<const TaskLine> lines);

// Mean, median, 95th percentile and maximum, as money or as counts; "—"
// each without a distribution; the 95th percentile of fewer than five
// values is followed by " (few tasks)".
std::array<std::string, 4> spread_cells(const std::optional<Distribution>& spread, bool money);

}  // namespace korvale_desktop::statistics::views
