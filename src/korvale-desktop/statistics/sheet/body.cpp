// The statistics sheet below its header: reading, failed, off and empty
// states, or the tab bar with the open tab. Nothing is kept between
// renders; the settings switch is read once per render.
#include <fmt/format.h>

#include "korvale-desktop/statistics/sheet/local_day.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/statistics/sheet/tabs.h"
#include "korvale-desktop/statistics/views/labels.h"
#include "ui_kit/button.h"
#include "ui_kit/color.h"
#include "ui_kit/segmented.h"
#include "ui_kit/sheet_parts.h"

namespace korvale_desktop::statistics::sheet {

namespace {

using Cx = StatsSheet::Cx;

constexpr std::string_view kNothingYet = "Nothing counted yet. Statistics start from when you turned them on.";
constexpr std::string_view kNothingInRange = "Nothing was counted in this range.";
constexpr std::string_view kOffTitle = "Statistics are off";
constexpr std::string_view kOffText =
    "Detailed usage statistics are off. Turn them on to count the tokens each project, layer, task and role uses.";

// The button closes the sheet first and emits StatsEvent after that, from the same click. The
// palette is copied from the sheet, so the panel looks like the rest of it.
gui::Element off_panel(const StatsSheet& sheet, Cx& cx) {
  auto turn_on = ui_kit::primitives::button::button("stats-turn-on", "Turn on in Settings", sheet.palette)
                     .on_click(cx.listener([](StatsSheet& s, const gui::ClickEvent&, gui::Window&, Cx& c) {
                       s.close(c);
                       c.emit(StatsEvent{});
                     }));
  return ui_kit::primitives::empty_state::EmptyState{.id = "stats-off",
                                                     .icon = ui_kit::icon::Icon::Info,
                                                     .title = std::string(kOffTitle),
                                                     .message = std::string(kOffText),
                                                     .action = std::move(turn_on),
                                                     .palette = sheet.palette}
      .render();
}

// "Collection is off since 5 Mar. …" when the last period ended, else
// without the day.
std::string off_note(const Report& report) {
  // Stays empty when no period is recorded or the last one has no end, and the sentence then reads
  // "Collection is off. What was collected…".
  std::string since;
  // The order of the tests matters: back() may not be called on an empty list, and to_ms is read
  // only once it is known to be set.
  if (!report.periods.empty() && report.periods.back().to_ms) {
    since = fmt::format(" since {}", views::day_label(local_day(*report.periods.back().to_ms)));
  }
  return fmt::format("Collection is off{}. What was collected is shown until you delete it.", since);
}

}  // namespace

// Works as a chain of early returns: reading, failed, no report, empty report, then the tabs. Each
// step relies on the ones before it, so the code from the column on can take a report with
// something in it for granted.
gui::Element StatsSheet::body(gui::Window& window, Cx& cx) {
  if (std::holds_alternative<loaded::Loading>(loaded)) return text("stats-loading", "Reading statistics…", false);
  if (const auto* failed = std::get_if<loaded::Failed>(&loaded)) {
    const std::string words = fmt::format("Statistics could not be read: {}", failed->error);
    gui::Block b;
    b.id("stats-error")
        .role(gui::Role::Status, words)
        .flex_none()
        .text_size(12)
        .text_color(ui_kit::color(palette.warning_subtle_on))
        .child(words);
    return b;
  }
  // Asked once and reused, so that the empty states and the note above the tabs cannot disagree
  // within one render.
  const bool on = collecting();
  const Report* report = ready(loaded);
  // Loading and Failed have returned by now, so a missing report here means there is nothing to
  // show: the text depends only on whether counting is on.
  if (!report) return on ? text("stats-empty", std::string(kNothingYet), false) : off_panel(*this, cx);
  // Three cases for an empty report: counting is on, so nothing is counted yet; it is off and no
  // period was ever recorded, so the offer to turn it on; it is off but a period exists, so only
  // this range is called empty.
  if (empty_report(*report)) {
    if (on) return text("stats-empty", std::string(kNothingYet), false);
    if (report->periods.empty()) return off_panel(*this, cx);
    return text("stats-empty", std::string(kNothingInRange), false);
  }

  // The report stays alive for this render even if an answer replaces it.
  const std::shared_ptr<const Report> held = std::get<loaded::Ready>(loaded).report;
  gui::Block column;
  column.column().gap(8).flex_none().w_full();
  // Turning collection off does not hide earlier counts: the tabs still follow below this note.
  if (!on) column.child(text("stats-off-note", off_note(*held), false));
  // The labels must stand in the order of the Tab values, because the open tab is cast to an index
  // here and the clicked index is cast back to a Tab.
  column.child(ui_kit::primitives::segmented::segmented("stats-tabs", "Statistics",
                                                        {"Summary", "Layers", "Tasks", "Trend"},
                                                        static_cast<std::size_t>(tab), palette)
                   .on_change(cx.listener([](StatsSheet& s, std::size_t i, gui::Window&, Cx& c) {
                     // Holds the index at the fourth label, so 7 becomes 3 and the cast cannot
                     // leave the four tabs.
                     s.tab = static_cast<Tab>(std::min<std::size_t>(i, 3));
                     c.notify();
                   })));
  // There is no default branch: a new Tab value needs a case here, or its tab shows only the bar.
  switch (tab) {
    case Tab::Summary: column.child(summary_tab(*this, *held, window, cx)); break;
    case Tab::Layers: column.child(layers_tab(*this, held->layers, window, cx)); break;
    case Tab::Tasks: column.child(tasks_tab(*this, *held, window, cx)); break;
    case Tab::Trend: column.child(trend(*held, window, cx)); break;
  }
  return column;
}

}  // namespace korvale_desktop::statistics::sheet
