// The summary tab: eight tiles, the day or week chart with its tokens or
// cost switch, where tokens went, three breakdowns, the note on ranges
// older than the raw retention, and the coverage notes. Everything is
// made from the report at each render; only the chart's two switches live
// on in the sheet.
#include <fmt/format.h>

#include "korvale-desktop/statistics/sheet/tabs.h"
#include "korvale-desktop/statistics/views/labels.h"
#include "korvale-desktop/statistics/views/points.h"
#include "korvale-desktop/statistics/views/summary/summary.h"
#include "ui_kit/bar_chart.h"
#include "ui_kit/bar_list.h"
#include "ui_kit/chart_format.h"
#include "ui_kit/segmented.h"
#include "ui_kit/sheet_parts.h"
#include "ui_kit/stat_tile.h"
#include "ui_tokens/chart.h"

namespace korvale_desktop::statistics::sheet {
namespace {

namespace charts = ui_kit::charts;
namespace bar_chart = ui_kit::charts::bar_chart;
using Cx = StatsSheet::Cx;

// At this width five tiles and their four gaps of 8 take 1152, and a sixth would need 1384. The
// sheet is 1240 wide, so the eight tiles wrap onto at least two rows.
constexpr float kTileWidth = 224;
constexpr std::string_view kCoarseNote =
    "Before the raw retention only the daily totals are kept, so this range shows tokens by kind of outcome.";

// The charts take doubles. Whole counts stay exact up to 2 to the power of 53, far above the
// figures a tile or bar has room for.
double count(std::uint64_t v) { return static_cast<double>(v); }

// A block of the tab's column: keeps its own height.
gui::Block fixed(gui::Element e) {
  gui::Block b;
  b.column().w_full().flex_none().child(std::move(e));
  return b;
}

gui::Element tiles(const Report& report, const ui_tokens::Palette& palette) {
  gui::Block row;
  row.id("stats-tiles").row().flex_wrap().gap(8);
  // The tiles are made for this loop alone, which is why they are taken by non-const reference and
  // their strings moved out. A tile's fields are spent once its pass is over.
  for (views::Tile& t : views::summary_tiles(report)) {
    charts::stat_tile::StatTile tile =
        charts::stat_tile::stat_tile(std::move(t.id), std::move(t.label), std::move(t.value), palette)
            .with_detail(std::move(t.detail));
    // The badge is optional, so it is added in a second step. with_badge works on the moved tile,
    // and its result has to be assigned back.
    if (t.badge) tile = std::move(tile).with_badge(std::move(*t.badge));
    row.child(gui::block().width(kTileWidth).flex_none().child(tile.render()));
  }
  return row;
}

// Builds the bars from the points, then names the series to match, and puts the Tokens or Cost
// switch above the plot. Both switches are read from the sheet and written back by the listeners,
// as nothing built here outlives the render.
gui::Element chart(StatsSheet& sheet, const Report& report, const ui_tokens::chart::Chart& colours, Cx& cx) {
  const views::Points points = views::points(report);
  const bool cost = sheet.summary_cost;
  std::vector<bar_chart::Series> series;
  std::vector<bar_chart::Bar> bars;
  for (const views::Point& p : points.points) {
    std::vector<double> values;
    // The values of a bar are matched to the series by position. One cost goes with the single
    // "Cost" series; input, output, cache read and cache write go with the four below in that same
    // order. A value added here needs its series added there.
    if (cost) {
      values = {p.amount.cost_usd};
    } else {
      values = {count(p.amount.input), count(p.amount.output), count(p.amount.cache_read),
                count(p.amount.cache_write())};
    }
    bars.push_back({.label = p.label, .values = std::move(values), .off = p.off});
  }
  std::string title;
  if (cost) {
    // The points decide between days and weeks, not the sheet: a range of 93 days comes back
    // weekly. The title here and the category below must both follow that flag.
    title = points.weekly ? "Cost per week" : "Cost per day";
    series = {{"Cost", colours.output}};
  } else {
    title = points.weekly ? "Tokens per week" : "Tokens per day";
    series = {{"Input", colours.input},
              {"Output", colours.output},
              {"Cache read", colours.cache_read},
              {"Cache write", colours.cache_write}};
  }
  // Format and smallest step change with the unit: 0.01 for money, where a step of 1 would be too
  // coarse for small costs, and 1 for tokens, which have no fractions.
  gui::Element plot =
      bar_chart::bar_chart("stats-daily", std::move(title), std::move(series), std::move(bars), sheet.palette)
          .category(points.weekly ? "Week of" : "Day")
          .format(cost ? charts::Format(charts::money) : charts::Format(charts::compact))
          .min_step(cost ? 0.01 : 1)
          .max_labels(6)
          .height(150)
          .table(sheet.summary_table)
          .on_toggle(cx.listener([](StatsSheet& s, bool table, gui::Window&, Cx& c) {
            // Setting the field alone redraws nothing. notify asks for the render in which chart
            // reads the new value.
            s.summary_table = table;
            c.notify();
          }));
  gui::Element kind = ui_kit::primitives::segmented::segmented("stats-daily-kind", "Chart", {"Tokens", "Cost"},
                                                                cost ? 1 : 0, sheet.palette)
                          .on_change(cx.listener([](StatsSheet& s, std::size_t index, gui::Window&, Cx& c) {
                            // Index 1 is "Cost", the second label, and must agree with the
                            // selected index passed as cost ? 1 : 0 when the switch is built.
                            s.summary_cost = index == 1;
                            c.notify();
                          }));
  gui::Block block;
  block.id("stats-daily-block").column().gap(6).child(fixed(std::move(kind))).child(fixed(std::move(plot)));
  return block;
}

gui::Element went(const Report& report, const ui_tokens::chart::Chart& colours, const ui_tokens::Palette& palette) {
  charts::share_bar::ShareBar bar{.id = "stats-went", .name = "Where tokens went", .shares = {}, .palette = palette};
  for (const views::Went& w : views::where_tokens_went(report)) {
    // The colour field is an index into the outcome colours of the palette, not a colour, so each
    // value that where_tokens_went gives must lie within that array.
    bar.shares.push_back({.label = w.label, .value = w.tokens, .color = colours.outcomes[w.colour]});
  }
  return bar.render();
}

// Turns ranked rows into a bar list, keeping the order they come in. The id is also the stem of
// the rows' ids: "stats-by-role" gives "stats-by-role-item-0" for the first. Bars are measured in
// tokens, while the cost appears in the note alone.
gui::Element breakdown(std::string id, std::string title, const std::vector<views::Ranked>& rows,
                       const ui_tokens::chart::Chart& colours, const ui_tokens::Palette& palette) {
  charts::bar_list::BarList list{.id = std::move(id),
                                 .name = std::move(title),
                                 .items = {},
                                 .format = charts::compact,
                                 .palette = palette,
                                 .label_width = 200,
                                 .note_width = 330};
  // The index is there for the colour as well as the row: the remainder starts the series colours
  // over once they run out, so a list may be longer than the palette's series.
  for (size_t i = 0; i < rows.size(); ++i) {
    const views::Ranked& r = rows[i];
    list.items.push_back({.label = r.label,
                          .value = count(r.amount.tokens()),
                          // The cost first: where the note is cut, what is lost
                          // is the split of the tokens, not what they cost.
                          .note = fmt::format("{}{}{}", views::cost(r.amount), views::kDot,
                                              views::in_out_cache(r.amount)),
                          .color = colours.series[i % colours.series.size()]});
  }
  return list.render();
}

gui::Element coverage(const StatsSheet& sheet, const Report& report) {
  gui::Block section;
  section.id("stats-coverage").column().gap(4);
  section.child(fixed(ui_kit::primitives::section_heading::SectionHeading{
      .id = "stats-heading-coverage", .title = "Coverage", .palette = sheet.palette}
                         .render()));
  // The heading is already in place by now, so it shows even when there are no notes. Notes are
  // numbered from 0 in their ids, the first being "stats-coverage-0".
  const std::vector<std::string> notes = views::coverage_notes(report);
  for (size_t i = 0; i < notes.size(); ++i) {
    section.child(fixed(sheet.text(fmt::format("stats-coverage-{}", i), notes[i], false)));
  }
  return section;
}

}  // namespace

gui::Element summary_tab(StatsSheet& sheet, const Report& report, gui::Window&, Cx& cx) {
  // Worked out once per render from the sheet's palette and handed to the chart, the shares and
  // the three lists, so that they draw from the same set of colours.
  const ui_tokens::chart::Chart colours = ui_tokens::chart::Chart::for_palette(sheet.palette);
  gui::Block tab;
  tab.id("stats-summary").column().w_full().flex_none().gap(12);
  tab.child(fixed(tiles(report, sheet.palette)));
  tab.child(fixed(chart(sheet, report, colours, cx)));
  tab.child(fixed(went(report, colours, sheet.palette)));
  gui::Block lists;
  lists.id("stats-breakdowns").column().gap(8);
  lists.child(fixed(breakdown("stats-by-role", "By role", views::by_role(report), colours, sheet.palette)));
  lists.child(fixed(breakdown("stats-by-model", "By agent and model", views::by_model(report), colours, sheet.palette)));
  lists.child(fixed(breakdown("stats-by-layer", "By layer", views::by_layer(report), colours, sheet.palette)));
  tab.child(fixed(std::move(lists)));
  // Without raw outcomes the shares above cover kinds of outcome, with failed, abandoned and
  // replaced as one, and this note says why. With them the element is left out altogether.
  if (!report.raw_outcomes) tab.child(fixed(sheet.text("stats-went-coarse", std::string(kCoarseNote), true)));
  tab.child(fixed(coverage(sheet, report)));
  return tab;
}

}  // namespace korvale_desktop::statistics::sheet
