/*
 * Turns task lines and role spreads into the column descriptions, cell texts and sort keys a data
 * table works with. A column is known only by its position, so task_columns, task_cells and
 * task_sort_key have to keep the same order: an entry moved in one must move in all three. The
 * cells hold finished text, while figures and times sort by the raw numbers of the line, so
 * rounding or shortening a text does not change the order. A missing time or duration becomes
 * kNone as text and an empty key for sorting.
 */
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
// Exactly `width` wide: a longer text ends in "…" rather than pushing the
// figures out of view.
Column capped_column(std::string title, float width) {
  return {.title = std::move(title), .width = width, .sortable = true};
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

// Counts become doubles, which hold whole numbers exactly up to 2^53; above that two neighbouring
// counts can come out equal.
double count(std::uint64_t v) { return static_cast<double>(v); }

// Only ever adds an "s", so `one` must be a word with a regular plural: 1 gives "1 turn", 0 gives
// "0 turns".
std::string plural(std::uint64_t n, std::string_view one) { return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s"); }

}  // namespace

std::vector<Column> spread_columns() {
  // "Median", "p95" and "Max" stand here twice, first for tokens and then for cost, so these
  // columns are told apart by place and not by title.
  return {{.title = "Role", .width = 200},          number_column("Tasks", 56, false),
          number_column("Not finished", 96, false), number_column("Tokens avg", 72, false),
          number_column("Median", 64, false),       number_column("p95", 64, false),
          number_column("Max", 64, false),          number_column("Cost avg", 72, false),
          number_column("Median", 64, false),       number_column("p95", 64, false),
          number_column("Max", 64, false)};
}

data_table::Cells spread_cells_of(const Spread& spread) {
  // The tokens' cells go in before the cost's, as spread_columns has them; each call has to give
  // four cells for the row to fill its 3 + 4 + 4 = 11 columns.
  data_table::Cells cells{spread.label, fmt::format("{}", spread.tasks), fmt::format("{}", spread.unfinished)};
  for (std::string& c : spread_cells(spread.token_spread, false)) cells.push_back(std::move(c));
  for (std::string& c : spread_cells(spread.cost_spread, true)) cells.push_back(std::move(c));
  return cells;
}

// The layer beside the task's id: each layer's bridge counts its own ids,
// so the two together name a task. The widths hold the whole table inside
// the sheet at its size with room for figures of six characters.
std::vector<Column> task_columns() {
  return {text_column("Started", 92, true), capped_column("Task", 168),
          capped_column("Layer", 96),       capped_column("Role", 88),
          capped_column("Agent", 124),      capped_column("Model", 120),
          text_column("Status", 96, true),  number_column("In", 52, true),
          number_column("Out", 52, true),   number_column("Cache read", 84, true),
          number_column("Cost", 60, true),  number_column("Duration", 76, true)};
}

std::string short_key(const std::string& key) {
  // In "run/a/b" the last slash is at 5, so the text from 6, "b", is kept. A key that ends in a
  // slash gives an empty text, as substr accepts a start equal to the size.
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

std::string task_name(const TaskLine& line, const Calendar& calendar, const std::optional<std::string>& node) {
  if (!line.direct) return short_key(line.key);
  // An empty node title counts as no title, so the agent's label takes its place; when that is
  // kNone as well, the name says "an agent".
  const std::string with = node && !node->empty() ? *node : agent_label(line.agent);
  return fmt::format("Talk with {}, {}", with == kNone ? "an agent" : with, start_text(line.started, calendar));
}

data_table::Cells task_cells(const TaskLine& line, const Calendar& calendar, const std::optional<std::string>& node) {
  std::string started = start_text(line.started, calendar);
  // Only a line that has a start is marked; one without keeps its plain dash.
  if (line.approximate && line.started) started = fmt::format("\u2248 {}", started);
  return {std::move(started),
          task_name(line, calendar, node),
          line.layer,
          line.role,
          node && !node->empty() ? fmt::format("{} ({})", *node, agent_label(line.agent)) : agent_label(line.agent),
          line.model,
          line.tone ? fmt::format("\xE2\x9A\xA0 {}", line.status_text) : line.status_text,
          compact(count(line.amount.input)),
          compact(count(line.amount.output)),
          compact(count(line.amount.cache_read)),
          line.cost_text,
          duration_text(line.duration)};
}

std::string task_details(const TaskLine& line) {
  std::string out = fmt::format("{}{}{}", plural(line.calls, "turn"), kDot, plural(line.tool_calls, "tool call"));
  // The ratio is measured against a whole of 1.0 and may pass it: 1.2 reads "120%".
  if (line.peak_context)
    out += fmt::format("{}peak context {}", kDot, ui_kit::charts::percent(*line.peak_context, 1.0));
  out += fmt::format("{}{}", kDot,
                     line.compactions == 0 ? std::string("no compaction") : plural(line.compactions, "compaction"));
  if (line.redoes) out += fmt::format("{}redoes {}", kDot, short_key(*line.redoes));
  return out;
}

SortKey task_sort_key(const TaskLine& line, size_t column) {
  switch (column) {
    case 0:
      return line.started ? SortKey::number(static_cast<double>(*line.started)) : SortKey::empty();
    // Sorts by the whole key although the cell shows a shorter name, so two tasks that both read
    // "b" are still ordered by what stands before the slash.
    case 1:
      return SortKey::text(line.key);
    case 2:
      return SortKey::text(line.layer);
    case 3:
      return SortKey::text(line.role);
    // The stored agent word, not the label or node title in the cell: the line knows nothing of
    // the node.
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
      // A line whose cost is unknown still sorts by the amount it holds, so with 0 it ranks level
      // with a task that cost nothing.
      return SortKey::number(line.amount.cost_usd);
    default:
      return line.duration ? SortKey::number(static_cast<double>(*line.duration)) : SortKey::empty();
  }
}

std::string start_text(std::optional<std::int64_t> started, const Calendar& calendar) {
  if (!started) return std::string(kNone);
  const std::optional<LocalTime> t = calendar.clock(*started);
  // A time the calendar cannot place reads the same as a missing one.
  if (!t) return std::string(kNone);
  return fmt::format("{} {:02}:{:02}", day_label(t->day), t->hour, t->minute);
}

std::string duration_text(std::optional<std::int64_t> ms) {
  if (!ms || *ms < 0) return std::string(kNone);
  // To the nearest second: a task of 1.6 s took about 2, not 1.
  const std::int64_t s = *ms / 1000 + (*ms % 1000 >= 500 ? 1 : 0);
  // The unit is chosen after rounding: 59,500 ms has become 60 s by now and reads "1m 00s", never
  // "60s".
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m {:02}s", s / 60, s % 60);
  // Hours are not folded into days, so 90,000,000 ms reads "25h 00m". Seconds left over are
  // dropped, not rounded: 3,725 s is "1h 02m".
  return fmt::format("{}h {:02}m", s / 3600, (s % 3600) / 60);
}

std::string approximate_note(size_t n) {
  // The argument after the number carries the plural "s" together with the verb, which is why no
  // space follows "task" in the text.
  return fmt::format(
      "\u2248 {} task{} approximate: {} start was taken from when the task was delivered, so calls just before or "
      "after may be counted to it.",
      n, n == 1 ? " is" : "s are", n == 1 ? "its" : "their");
}

}  // namespace korvale_desktop::statistics::views
