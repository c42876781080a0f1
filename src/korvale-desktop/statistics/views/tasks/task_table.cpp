#include "korvale-desktop/statistics/views/tasks/task_table.h"

#include <fmt/format.h>

#include "korvale-desktop/statistics/views/labels.h"
#include "ui_kit/chart_format.h"

namespace korvale_desktop::statistics::views {
namespace {

using data_table::Column;
using data_table::ColumnAlign;
using data_table::SortKey;
using ui_kit::charts::compact;

// At least `width` wide, wider as its texts need, and sharing what the
// sheet has left.
Column text_column(std::string title, float width, bool sortable) {
  return {.title = std::move(title), .min_width = width, .sortable = sortable, .fit = true};
}
// Right-aligned, and sorted most first when first chosen.
Column number_column(std::string title, float width, bool sortable) {
  return {.title = std::move(title),
          .min_width = width,
          .align = ColumnAlign::End,
          .numeric = true,
          .sortable = sortable,
          .fit = true};
}

double count(std::uint64_t v) { return static_cast<double>(v); }

}  // namespace

std::vector<Column> spread_columns() {
  return {text_column("Role", 150, false),        number_column("Tasks", 72, false),
          number_column("Tokens avg", 72, false), number_column("Median", 72, false),
          number_column("p95", 72, false),        number_column("Max", 72, false),
          number_column("Cost avg", 72, false),   number_column("Median", 72, false),
          number_column("p95", 72, false),        number_column("Max", 72, false)};
}

data_table::Cells spread_cells_of(const Spread& spread) {
  data_table::Cells cells{spread.label, spread.token_spread ? fmt::format("{}", spread.token_spread->count) : "0"};
  for (std::string& c : spread_cells(spread.token_spread, false)) cells.push_back(std::move(c));
  for (std::string& c : spread_cells(spread.cost_spread, true)) cells.push_back(std::move(c));
  return cells;
}

// The layer beside the task's id: each layer's bridge counts its own ids,
// so the two together name a task.
std::vector<Column> task_columns() {
  return {text_column("Started", 96, true),        text_column("Task", 110, true),
          text_column("Layer", 112, true),         text_column("Role", 96, true),
          text_column("Agent", 96, true),          text_column("Model", 120, true),
          text_column("Status", 110, true),        number_column("In", 72, true),
          number_column("Out", 72, true),          number_column("Cache read", 96, true),
          number_column("Cost", 80, true),         number_column("Duration", 96, true),
          number_column("Turns", 72, true),        number_column("Tool calls", 88, true),
          number_column("Peak context", 110, true), number_column("Compactions", 110, true),
          text_column("Redoes", 110, true)};
}

std::string short_key(const std::string& key) {
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

data_table::Cells task_cells(const TaskLine& line, const Calendar& calendar, const std::optional<std::string>& node) {
  return {start_text(line.started, calendar),
          short_key(line.key),
          line.layer,
          line.role,
          node && !node->empty() ? fmt::format("{} ({})", *node, agent_label(line.agent)) : agent_label(line.agent),
          line.model,
          line.tone ? fmt::format("\xE2\x9A\xA0 {}", line.status_text) : line.status_text,
          compact(count(line.amount.input)),
          compact(count(line.amount.output)),
          compact(count(line.amount.cache_read)),
          line.cost_text,
          duration_text(line.duration),
          fmt::format("{}", line.calls),
          fmt::format("{}", line.tool_calls),
          line.peak_context ? ui_kit::charts::percent(*line.peak_context, 1.0) : std::string(kNone),
          fmt::format("{}", line.compactions),
          line.redoes ? short_key(*line.redoes) : std::string(kNone)};
}

SortKey task_sort_key(const TaskLine& line, size_t column) {
  switch (column) {
    case 0:
      return line.started ? SortKey::number(static_cast<double>(*line.started)) : SortKey::empty();
    case 1:
      return SortKey::text(line.key);
    case 2:
      return SortKey::text(line.layer);
    case 3:
      return SortKey::text(line.role);
    case 4:
      return SortKey::text(line.agent);
    case 5:
      return SortKey::text(line.model);
    case 6:
      return SortKey::text(line.status_text);
    case 7:
      return SortKey::number(count(line.amount.input));
    case 8:
      return SortKey::number(count(line.amount.output));
    case 9:
      return SortKey::number(count(line.amount.cache_read));
    case 10:
      return SortKey::number(line.amount.cost_usd);
    case 11:
      return line.duration ? SortKey::number(static_cast<double>(*line.duration)) : SortKey::empty();
    case 12:
      return SortKey::number(count(line.calls));
    case 13:
      return SortKey::number(count(line.tool_calls));
    case 14:
      return line.peak_context ? SortKey::number(*line.peak_context) : SortKey::empty();
    case 15:
      return SortKey::number(count(line.compactions));
    default:
      return line.redoes ? SortKey::text(*line.redoes) : SortKey::empty();
  }
}

std::string start_text(std::optional<std::int64_t> started, const Calendar& calendar) {
  if (!started) return std::string(kNone);
  const std::optional<LocalTime> t = calendar.clock(*started);
  if (!t) return std::string(kNone);
  return fmt::format("{} {:02}:{:02}", day_label(t->day), t->hour, t->minute);
}

std::string duration_text(std::optional<std::int64_t> ms) {
  if (!ms || *ms < 0) return std::string(kNone);
  const std::int64_t d = *ms;
  if (d < 60'000) return fmt::format("{}s", d / 1000);
  if (d < 3'600'000) return fmt::format("{}m {:02}s", d / 60'000, (d / 1000) % 60);
  return fmt::format("{}h {:02}m", d / 3'600'000, ((d / 1000) % 3600) / 60);
}

std::string approximate_note(size_t n) {
  return fmt::format(
      "{} task{} approximate: {} start was taken from when the task was delivered, so calls just before or after may "
      "be counted to it.",
      n, n == 1 ? " is" : "s are", n == 1 ? "its" : "their");
}

}  // namespace korvale_desktop::statistics::views
