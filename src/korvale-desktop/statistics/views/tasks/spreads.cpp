#include "korvale-desktop/statistics/views/tasks/spreads.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "korvale-desktop/statistics/views/labels.h"
#include "ui_kit/chart_format.h"

namespace korvale_desktop::statistics::views {
namespace {

using usage_db::report::TaskStat;

bool direct(const TaskStat& t) { return t.row.kind == "direct"; }
// Not finished: no spread of what it took yet.
bool running(const TaskStat& t) {
  return t.row.status == "running" || t.row.status == "interrupted" || t.row.status == "open";
}
std::string_view role_of(const TaskStat& t) { return t.row.role ? std::string_view(*t.row.role) : std::string_view(); }

template <typename Keep>
Spread spread_of(std::string label, const std::vector<TaskStat>& tasks, Keep keep) {
  std::vector<double> tokens, costs;
  for (const TaskStat& t : tasks) {
    if (!keep(t)) continue;
    const auto& r = t.row;
    tokens.push_back(static_cast<double>(r.input + r.output + r.cache_read + r.cache_write));
    if (r.cost_usd) costs.push_back(*r.cost_usd);
  }
  return {.label = std::move(label), .token_spread = Distribution::of(tokens), .cost_spread = Distribution::of(costs)};
}

}  // namespace

std::vector<Spread> spreads(const std::vector<TaskStat>& tasks) {
  std::vector<std::string> roles;
  for (const TaskStat& t : tasks) {
    if (!running(t) && !direct(t)) roles.emplace_back(role_of(t));
  }
  std::sort(roles.begin(), roles.end());
  roles.erase(std::unique(roles.begin(), roles.end()), roles.end());

  std::vector<Spread> rows;
  for (const std::string& role : roles) {
    rows.push_back(spread_of(role.empty() ? "No role" : role, tasks,
                             [&](const TaskStat& t) { return !running(t) && !direct(t) && role_of(t) == role; }));
  }
  if (std::any_of(tasks.begin(), tasks.end(), [](const TaskStat& t) { return !running(t) && direct(t); })) {
    rows.push_back(
        spread_of("Direct conversations", tasks, [](const TaskStat& t) { return !running(t) && direct(t); }));
  }
  return rows;
}

std::array<std::string, 4> spread_cells(const std::optional<Distribution>& spread, bool money) {
  if (!spread) return {std::string(kNone), std::string(kNone), std::string(kNone), std::string(kNone)};
  auto write = [money](double v) { return money ? ui_kit::charts::money(v) : ui_kit::charts::compact(v); };
  std::array<std::string, 4> cells{write(spread->mean), write(spread->p50), write(spread->p95), write(spread->max)};
  if (spread->few) cells[2] += " (few tasks)";
  return cells;
}

}  // namespace korvale_desktop::statistics::views
