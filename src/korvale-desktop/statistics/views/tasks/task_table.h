#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/statistics/views/calendar.h"
#include "korvale-desktop/statistics/views/tasks/spreads.h"
#include "korvale-desktop/statistics/views/tasks/task_lines.h"
#include "ui_kit/data_table.h"

// The two tables of the tasks tab: the spread of tokens and cost per role,
// and every task with its cells and the sort key of each column.
namespace korvale_desktop::statistics::views {

namespace data_table = ui_kit::charts::data_table;

// "Role", "Tasks", "Not finished", then the mean, median, 95th percentile
// and maximum of the tokens and of the cost; none sortable.
std::vector<data_table::Column> spread_columns();
// The eleven cells of a spread row.
data_table::Cells spread_cells_of(const Spread& spread);

// The twelve columns of the tasks table, all sortable, the layer third. The
// text ones have a set width, a longer text ending in "…", so that the
// figures stay in view whatever the names; the number columns (7 to 11)
// are as wide as their figures, right-aligned, and sort descending first.
// What else is known of a task is said under the table once it is chosen
// (task_details).
std::vector<data_table::Column> task_columns();
// The twelve cells of a line, its start written in the calendar. `node` is
// the title of the node the task went to, as the canvas shows it: the
// Agent cell names the agent so ("B (Claude Code)"), and a direct
// conversation is named after it.
data_table::Cells task_cells(const TaskLine& line, const Calendar& calendar = Calendar::system(),
                             const std::optional<std::string>& node = std::nullopt);
// The key the line sorts by in a column; column 11 (Duration) for any beyond.
data_table::SortKey task_sort_key(const TaskLine& line, size_t column);
// What the Task column calls the line: a task handed between agents by its
// id, a direct conversation by whom it was with and when it began ("Talk
// with A, 3 Jan 14:02"; the agent's program when its node is gone).
std::string task_name(const TaskLine& line, const Calendar& calendar = Calendar::system(),
                      const std::optional<std::string>& node = std::nullopt);
// The chosen task's figures the table leaves out: "3 turns · 4 tool calls ·
// peak context 62% · 1 compaction · redoes task-1".
std::string task_details(const TaskLine& line);

// "7 Nov 09:05" in the calendar; "—" without a start or out of range.
std::string start_text(std::optional<std::int64_t> started, const Calendar& calendar = Calendar::system());
// "2s", "59s", "1m 01s", "1h 02m": whole seconds, to the nearest, under a
// minute; "—" without a duration or below zero.
std::string duration_text(std::optional<std::int64_t> ms);
// The part of a task key after its last "/" (the whole key without one).
std::string short_key(const std::string& key);
// The note under the tasks table for n tasks of approximate start (n > 0),
// whose Started cells are marked so.
std::string approximate_note(size_t n);

}  // namespace korvale_desktop::statistics::views
