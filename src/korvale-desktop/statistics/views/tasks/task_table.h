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

// "Role", "Tasks", then the mean, median, 95th percentile and maximum of
// the tokens and of the cost; none sortable.
std::vector<data_table::Column> spread_columns();
// The ten cells of a spread row.
data_table::Cells spread_cells_of(const Spread& spread);

// The seventeen columns of the tasks table, all sortable, the layer third;
// the number columns (7 to 15) are right-aligned and sort descending first.
std::vector<data_table::Column> task_columns();
// The seventeen cells of a line, its start written in the calendar.
// `node` is the title of the node the task went to, as the canvas shows
// it: the Agent cell names the agent so ("B (Claude Code)").
data_table::Cells task_cells(const TaskLine& line, const Calendar& calendar = Calendar::system(),
                             const std::optional<std::string>& node = std::nullopt);
// The key the line sorts by in a column; column 16 (Redoes) for any beyond.
data_table::SortKey task_sort_key(const TaskLine& line, size_t column);

// "7 Nov 09:05" in the calendar; "—" without a start or out of range.
std::string start_text(std::optional<std::int64_t> started, const Calendar& calendar = Calendar::system());
// "59s", "1m 01s", "1h 02m"; "—" without a duration or below zero.
std::string duration_text(std::optional<std::int64_t> ms);
// The part of a task key after its last "/" (the whole key without one).
std::string short_key(const std::string& key);
// The note under the tasks table for n tasks of approximate start (n > 0).
std::string approximate_note(size_t n);

}  // namespace korvale_desktop::statistics::views
