// The tasks tab: every task of the chosen kind (only the troubled ones on
// request), first counted and spread by role, then in a sortable table
// whose rows can be chosen, the chosen one's other figures under it. Both
// tables are made of the same lines, so they count the same tasks.
#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "korvale-desktop/statistics/sheet/across_bar.h"
#include "korvale-desktop/statistics/sheet/tabs.h"
#include "korvale-desktop/statistics/views/tasks/spreads.h"
#include "korvale-desktop/statistics/views/tasks/task_lines.h"
#include "korvale-desktop/statistics/views/tasks/task_table.h"
#include "ui_kit/choice.h"
#include "ui_kit/data_table.h"
#include "ui_kit/segmented.h"
#include "ui_kit/sheet_parts.h"

namespace korvale_desktop::statistics::sheet {
namespace {

namespace data_table = ui_kit::charts::data_table;
using Cx = StatsSheet::Cx;
using views::KindFilter;
using views::TaskLine;

// Used as the max_rows value of the role table; the task table has its own, larger number.
constexpr size_t kSpreadRows = 6;
constexpr size_t kTaskRows = 12;

// A block of the tab's column: keeps its own height.
gui::Block fixed(gui::Element e) {
  gui::Block b;
  b.column().w_full().flex_none().child(std::move(e));
  return b;
}

gui::Element heading(std::string id, std::string title, const ui_tokens::Palette& palette) {
  return ui_kit::primitives::section_heading::SectionHeading{
      .id = std::move(id), .title = std::move(title), .palette = palette}
      .render();
}

// The handlers run later, on the live sheet passed to them, and change only its state. The lines
// are filtered again when the tab is next built.
gui::Element filters(const StatsSheet& sheet, Cx& cx) {
  gui::Block row;
  row.id("stats-task-filters").row().flex_wrap().items_center().gap(8);
  // The value is clamped for display, so a stored kind above 2 shows as "All", the same choice
  // tasks_tab makes for any value other than 0 and 1.
  row.child(ui_kit::primitives::segmented::segmented("stats-task-kind", "Kind",
                                                     {"Bridge tasks", "Direct conversations", "All"},
                                                     std::min<std::size_t>(sheet.task_kind, 2), sheet.palette)
                .on_change(cx.listener([](StatsSheet& s, std::size_t index, gui::Window&, Cx& c) {
                  s.task_kind = static_cast<std::uint8_t>(std::min<std::size_t>(index, 2));
                  // A task chosen under one kind may not be listed under another, so the choice is
                  // dropped. The trouble filter below keeps it, so the figures come back when the
                  // row does.
                  s.chosen_task.reset();
                  c.notify();
                })));
  row.child(
      ui_kit::primitives::choice::choice("stats-task-trouble", "Only failed, abandoned or replaced", sheet.palette)
          .checked(sheet.only_trouble)
          .on_click(cx.listener([](StatsSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) {
            s.only_trouble = !s.only_trouble;
            c.notify();
          })));
  return row;
}

gui::Element spread_table(std::span<const TaskLine> lines, const ui_tokens::Palette& palette) {
  auto rows = std::make_shared<std::vector<data_table::Cells>>();
  for (const views::Spread& s : views::spreads(lines)) rows->push_back(views::spread_cells_of(s));
  return data_table::data_table("stats-spread", "Tasks by role", views::spread_columns(), std::move(rows), palette)
      .max_rows(kSpreadRows)
      .fade(palette.overlay);
}

}  // namespace

gui::Element tasks_tab(StatsSheet& sheet, const Report& report, gui::Window& window, Cx& cx) {
  // The numbers are positions in the segment list in filters: 0 is "Bridge tasks", 1 is "Direct
  // conversations", the rest "All". Reordering the labels there means changing this mapping too.
  const KindFilter kind = sheet.task_kind == 0   ? KindFilter::Delegated
                          : sheet.task_kind == 1 ? KindFilter::Direct
                                                 : KindFilter::All;
  std::vector<TaskLine> lines;
  for (const TaskLine& line : views::task_lines(report.tasks, kind, std::nullopt, report.layers)) {
    // With the trouble filter on, a line stays only when its tone is set; with it off, the tone is
    // not looked at.
    if (!sheet.only_trouble || line.tone) lines.push_back(line);
  }
  // Sorting has to come before the loop below, because rows and keys are both built in the order
  // the lines have by then.
  sheet.task_sort.apply(lines, views::task_sort_key);

  auto rows = std::make_shared<std::vector<data_table::Cells>>();
  std::vector<std::string> keys;
  size_t approximate = 0;
  std::optional<std::string> chosen;
  // Each pass pushes one row and one key, so keys[i] belongs to row i. Skipping one of the two
  // pushes would make a click report another task's key.
  for (const TaskLine& line : lines) {
    const auto node = line.peer ? sheet.node_title(*line.peer) : std::nullopt;
    rows->push_back(views::task_cells(line, views::Calendar::system(), node));
    keys.push_back(line.key);
    if (line.approximate) ++approximate;
    // An empty chosen_task equals no key, and a chosen task hidden by the filters is not met here.
    // In both cases chosen stays empty and the hint is shown instead.
    if (sheet.chosen_task == line.key) {
      chosen =
          fmt::format("{}: {}", views::task_name(line, views::Calendar::system(), node), views::task_details(line));
    }
  }

  // Kept in a local because it is used twice: given to the table and copied into the sort handler,
  // which runs after this function has returned.
  std::vector<data_table::Column> columns = views::task_columns();
  data_table::DataTable table =
      data_table::data_table("stats-tasks", "Tasks", columns, std::move(rows), sheet.palette)
          .keys(std::move(keys))
          .fade(sheet.palette.overlay)
          .focus(sheet.tasks_focus)
          .max_rows(kTaskRows)
          .sort(sheet.task_sort)
          .on_sort(cx.listener([columns](StatsSheet& s, std::size_t column, gui::Window&, Cx& c) {
            // The new order is worked out from the sort the sheet holds at the click, with the
            // position of the clicked column.
            s.task_sort = s.task_sort.toggle(column, columns);
            c.notify();
          }))
          .on_select(cx.listener([](StatsSheet& s, const std::string& key, gui::Window&, Cx& c) {
            // The key is stored, not the row's position, so the choice stays on the same task
            // after a new sort.
            s.chosen_task = key;
            c.notify();
          }));
  if (sheet.chosen_task) table = std::move(table).selected(*sheet.chosen_task);

  gui::Block tab;
  tab.id("stats-tasks-tab").column().w_full().flex_none().gap(8);
  tab.child(fixed(filters(sheet, cx)));
  tab.child(fixed(heading("stats-heading-spread", "Tasks by role", sheet.palette)));
  tab.child(fixed(spread_table(lines, sheet.palette)));
  // Carries the id and title that spread_table gave its table; the bar further down does the same
  // for the task table.
  tab.child(across_bar(window, "stats-spread", "Tasks by role", sheet.palette));
  tab.child(fixed(heading("stats-heading-tasks", "Each task", sheet.palette)));
  tab.child(fixed(std::move(table)));
  tab.child(across_bar(window, "stats-tasks", "Tasks", sheet.palette));
  // The last argument is true for the hint and false for the figures of a chosen task.
  tab.child(fixed(sheet.text("stats-task-chosen",
                             chosen.value_or("Choose a task for its turns, tool calls, peak context and compactions."),
                             !chosen)));
  // Counts only lines that passed both filters, so the note goes away when no listed task is
  // approximate.
  if (approximate > 0) tab.child(fixed(sheet.text("stats-tasks-approx", views::approximate_note(approximate), true)));
  return tab;
}

}  // namespace korvale_desktop::statistics::sheet
