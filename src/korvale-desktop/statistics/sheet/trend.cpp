// The trend tab: cost and tokens per day (or per week beyond 90 days), the
// cost per session and compaction tiles, and tasks by peak context use.
// Everything is recomputed from the report at each render.
#include <fmt/format.h>

#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/statistics/views/points.h"
#include "ui_kit/bar_chart.h"
#include "ui_kit/bar_list.h"
#include "ui_kit/chart_format.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/stat_tile.h"
#include "ui_tokens/chart.h"

namespace korvale_desktop::statistics::sheet {

namespace {

namespace bar_chart = ui_kit::charts::bar_chart;
namespace bar_list = ui_kit::charts::bar_list;
namespace stat_tile = ui_kit::charts::stat_tile;
using Cx = StatsSheet::Cx;

constexpr std::string_view kEmDash = "—";
constexpr float kTileWidth = 224;

// Cost per session: only when there were sessions and some of the cost is
// known.
std::string per_session(const Report& report) {
  // Zero sessions are caught first, which also keeps the division below from dividing by zero.
  // With no tokens at all the second test is 0 >= 0, so the dash is written then too. Otherwise a
  // cost of 3.00 over 4 sessions gives 0.75, and tokens without a known price add nothing to it.
  const auto& total = report.total;
  if (report.sessions == 0 || total.cost_unknown_tokens >= total.tokens()) return std::string(kEmDash);
  return ui_kit::charts::money(total.cost_usd / static_cast<double>(report.sessions));
}

// The fixed width together with flex_none keeps tiles equally wide: when the row is too narrow
// they wrap to the next line instead of shrinking.
gui::Element tile_cell(stat_tile::StatTile tile) {
  gui::Block cell;
  cell.width(kTileWidth).flex_none().child(tile.render());
  return cell;
}

}  // namespace

// Reads the sheet's palette and its two table switches, and takes all the figures from the report.
// The handlers only flip a switch and notify; they do not touch the bars.
gui::Element StatsSheet::trend(const Report& report, gui::Window&, Cx& cx) {
  const auto chart = ui_tokens::chart::Chart::for_palette(palette);
  // Cost, tokens and context peaks each take their own series colour, so the three charts can be
  // told apart.
  const auto c1 = chart.series[0];
  const auto c2 = chart.series[1];
  const auto c3 = chart.series[2];
  // views::points decides between days and weeks. The titles and the category name are taken from
  // its weekly flag, so they agree with the bars.
  const views::Points days = views::points(report);
  const std::string unit = days.weekly ? "week" : "day";
  const std::string axis = days.weekly ? "Week of" : "Day";

  // Both lists are filled from the same points in one loop, so bar i of the cost chart and bar i
  // of the token chart cover the same day or week.
  std::vector<bar_chart::Bar> cost_bars;
  std::vector<bar_chart::Bar> token_bars;
  cost_bars.reserve(days.points.size());
  token_bars.reserve(days.points.size());
  for (const auto& point : days.points) {
    // Each bar holds one value because each chart below declares one series; a second series would
    // need a second value here.
    cost_bars.push_back({.label = point.label, .values = {point.amount.cost_usd}, .off = point.off});
    token_bars.push_back(
        {.label = point.label, .values = {static_cast<double>(point.amount.tokens())}, .off = point.off});
  }

  gui::Block tab_column;
  tab_column.column().gap(12).flex_none().w_full();
  // Values are dollars, so the smallest step of 0.01 is one cent. The token chart sets neither a
  // format nor a smallest step.
  tab_column.child(
      bar_chart::bar_chart("stats-trend-cost", fmt::format("Cost per {}", unit), {{.name = "Cost", .color = c1}},
                           std::move(cost_bars), palette)
          .format([](double v) { return ui_kit::charts::money(v); })
          .min_step(0.01)
          .category(axis)
          .table(trend_cost_table)
          .on_toggle(cx.listener([](StatsSheet& s, bool table, gui::Window&, Cx& c) {
            // Each chart has its own switch, so showing one as a table leaves the other as it is.
            // The switch lives in the sheet because the chart is built anew at each render.
            s.trend_cost_table = table;
            c.notify();
          })));
  tab_column.child(bar_chart::bar_chart("stats-trend-tokens", fmt::format("Tokens per {}", unit),
                                        {{.name = "Tokens", .color = c2}}, std::move(token_bars), palette)
                       .category(axis)
                       .table(trend_tokens_table)
                       .on_toggle(cx.listener([](StatsSheet& s, bool table, gui::Window&, Cx& c) {
                         s.trend_tokens_table = table;
                         c.notify();
                       })));

  gui::Block tiles;
  tiles.row().flex_wrap().gap(8).flex_none().w_full();
  // The detail line shows the number of sessions the cost was divided by, and it is written even
  // when the tile shows the dash.
  tiles.child(tile_cell(stat_tile::stat_tile("stats-tile-session", "Cost per session", per_session(report), palette)
                            .with_detail(fmt::format("{} agent sessions", report.sessions))));
  tiles.child(tile_cell(stat_tile::stat_tile("stats-tile-compacted", "Tasks that compacted",
                                             fmt::format("{}", report.compacted_tasks), palette)
                            .with_detail("their agent summarised its context")));
  tab_column.child(std::move(tiles));

  // The order must match report.context_peaks, since the loop pairs them by position: "80 to 95%"
  // at 2 gets context_peaks[2]. A label added here needs a count at the same position there.
  static constexpr std::array<std::string_view, 4> kPeaks = {"Under 50%", "50 to 80%", "80 to 95%", "95% or more"};
  std::vector<bar_list::ListItem> peaks;
  // A range without tasks is still listed, with the value 0, so the list has the same four rows
  // for each report.
  for (std::size_t i = 0; i < kPeaks.size(); ++i) {
    peaks.push_back({.label = std::string(kPeaks[i]),
                     .value = static_cast<double>(report.context_peaks[i]),
                     .note = std::nullopt,
                     .color = c3});
  }
  // Shared by the visible heading and the list's name, so the two stay the same.
  const std::string peak_title = "Tasks by peak context use";
  gui::Block pressure;
  pressure.column().gap(6).flex_none().w_full();
  pressure.child(ui_kit::primitives::section_heading::SectionHeading{
      .id = "stats-heading-pressure", .title = peak_title, .palette = palette}
                     .render());
  pressure.child(bar_list::BarList{.id = "stats-pressure",
                                   .name = peak_title,
                                   .items = std::move(peaks),
                                   .format = [](double v) { return ui_kit::charts::compact(v); },
                                   .palette = palette,
                                   .label_width = 140,
                                   .note_width = 64}
                     .render());
  tab_column.child(std::move(pressure));
  return tab_column;
}

}  // namespace korvale_desktop::statistics::sheet
