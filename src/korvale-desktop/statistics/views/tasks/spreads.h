#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "usage_db/report/record.h"
#include "usage_stats/metrics/distribution.h"

namespace korvale_desktop::statistics::views {

using ::usage_stats::metrics::Distribution;

// One row of the spread table: the tokens and the cost per task of a role
// (or of the direct conversations).
struct Spread {
  std::string label;
  std::optional<Distribution> token_spread;
  std::optional<Distribution> cost_spread;  // none when no task has a known cost
  friend bool operator==(const Spread&, const Spread&) = default;
};

// One row per role of the delegated tasks (roles in byte order, "No role"
// for none), then "Direct conversations" when there are any. Running tasks
// count nowhere.
std::vector<Spread> spreads(const std::vector<usage_db::report::TaskStat>& tasks);

// Mean, median, 95th percentile and maximum, as money or as counts; "—"
// each without a distribution; the 95th percentile of fewer than five
// values is followed by " (few tasks)".
std::array<std::string, 4> spread_cells(const std::optional<Distribution>& spread, bool money);

}  // namespace korvale_desktop::statistics::views
