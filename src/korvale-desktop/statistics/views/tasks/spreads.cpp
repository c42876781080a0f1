/*
 * Groups task lines into rows and measures the tokens and cost per task of each. `spreads` first
 * gathers the distinct roles, then `spread_of` goes through all lines once per row with a filter
 * that picks its own. `spread_cells` later turns one distribution into text.
 */
#include "korvale-desktop/statistics/views/tasks/spreads.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "korvale-desktop/statistics/views/labels.h"
#include "ui_kit/chart_format.h"

namespace korvale_desktop::statistics::views {
namespace {

template <typename Keep>
Spread spread_of(std::string label, std::span<const TaskLine> lines, Keep keep) {
  Spread row{.label = std::move(label)};
  std::vector<double> tokens, costs;
  for (const TaskLine& line : lines) {
    if (!keep(line)) continue;
    ++row.tasks;
    // Counted in the row but not measured, as its partial usage would pull the figures down.
    if (unfinished(line)) {
      ++row.unfinished;
      continue;
    }
    tokens.push_back(static_cast<double>(line.amount.tokens()));
    // A task without a known cost still counts for tokens, so the two distributions may cover
    // different numbers of tasks.
    if (line.cost_known) costs.push_back(line.amount.cost_usd);
  }
  row.token_spread = Distribution::of(tokens);
  row.cost_spread = Distribution::of(costs);
  return row;
}

}  // namespace

bool unfinished(const TaskLine& line) {
  return line.status == "running" || line.status == "interrupted" || line.status == "open";
}

std::vector<Spread> spreads(std::span<const TaskLine> lines) {
  // The stored role: "No role" stands for none.
  const auto role_of = [](const TaskLine& line) -> std::string_view {
    // The view points into the line or is empty. Empty sorts first, which puts "No role" on top.
    return line.role == "No role" ? std::string_view() : std::string_view(line.role);
  };
  std::vector<std::string> roles;
  for (const TaskLine& line : lines) {
    if (!line.direct) roles.emplace_back(role_of(line));
  }
  std::sort(roles.begin(), roles.end());
  roles.erase(std::unique(roles.begin(), roles.end()), roles.end());

  std::vector<Spread> rows;
  for (const std::string& role : roles) {
    // Leaving out direct lines here keeps each line in exactly one row, even when a direct task
    // has a role.
    rows.push_back(spread_of(role.empty() ? "No role" : role, lines,
                             [&](const TaskLine& line) { return !line.direct && role_of(line) == role; }));
  }
  if (std::ranges::any_of(lines, &TaskLine::direct)) {
    rows.push_back(spread_of("Direct conversations", lines, [](const TaskLine& line) { return line.direct; }));
  }
  return rows;
}

std::array<std::string, 4> spread_cells(const std::optional<Distribution>& spread, bool money) {
  if (!spread) return {std::string(kNone), std::string(kNone), std::string(kNone), std::string(kNone)};
  auto write = [money](double v) { return money ? ui_kit::charts::money(v) : ui_kit::charts::compact(v); };
  std::array<std::string, 4> cells{write(spread->mean), write(spread->p50), write(spread->p95), write(spread->max)};
  // Index 2 is the 95th percentile.
  if (spread->few) cells[2] += " (few tasks)";
  return cells;
}

}  // namespace korvale_desktop::statistics::views
