/*
 * Draws a stacked bar chart, or the same numbers as a table, from props filled in by chained
 * setters. Rendering puts the legend on top; for the plot it then takes the largest bar total,
 * derives a round axis step from it and sets the axis top at three steps. Step and top go to both
 * the value axis and the plot, so ticks, grid lines and bars share one scale. Values that are not
 * above zero add nothing to a total and get no segment.
 */
#include "ui_kit/bar_chart.h"

#include <cmath>

#include "ui_kit/button.h"
#include "ui_kit/chart_format.h"
#include "ui_kit/color.h"
#include "ui_kit/component.h"
#include "ui_kit/data_table.h"
#include "ui_kit/text_role.h"
#include "ui_kit/tooltip.h"
#include "ui_kit/unicode.h"
#include "ui_tokens/radii.h"

namespace ui_kit::charts::bar_chart {

double Bar::total() const {
  double t = 0;
  for (double v : values) {
    // False for NaN as well as for negatives: 5, -2, NaN and 3 total 8.
    if (v > 0) t += v;
  }
  return t;
}

double axis_step(double m, double min_step) {
  // Zero, negative, NaN and infinite maxima give no scale, and log10 needs a positive number. The
  // fallback step keeps the axis top above zero, since positions are divided by it.
  if (!(m > 0) || !std::isfinite(m)) return std::max(min_step, 1.0);
  double raw = std::max(m / 3, min_step);
  // Splits raw into a power of ten and a factor n from 1 up to 10. For m = 700, raw is 233.3,
  // magnitude 100 and n 2.333, so nice becomes 2.5, the step 250 and the axis top 750.
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double n = raw / magnitude;
  // Stays when n is above 8: a raw step of 90 becomes 100.
  double nice = 10;
  for (double c : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0}) {
    // The tolerance keeps a rounding error in the division from pushing an exact factor to the
    // next one.
    if (n <= c + 1e-9) {
      nice = c;
      break;
    }
  }
  double step = nice * magnitude;
  // With a min_step of 1 or more, ticks must be whole numbers: m = 4 gives 1.5 at first, then 2.
  // Rounding up keeps three steps enough to reach m.
  if (min_step >= 1 && step != std::floor(step)) step = std::ceil(step);
  return step;
}

size_t label_stride(size_t bars, unsigned max_labels) {
  size_t m = std::max(1u, max_labels);
  // Division rounded up: 10 bars with at most 3 labels give 12 / 3 = 4. The result is at least 1
  // even without bars, because category_labels advances by it and would otherwise never end.
  return std::max<size_t>(1, (bars + m - 1) / m);
}

std::string bar_words(const Bar& bar, const std::vector<Series>& series, size_t count, const Format& format) {
  if (bar.off) return bar.label + ": statistics off";
  std::string parts;
  size_t n = std::min(bar.values.size(), count);
  for (size_t i = 0; i < n; ++i) {
    std::string name = i < series.size() ? unicode::lower(series[i].name) : "";
    parts += (parts.empty() ? "" : ", ") + format(bar.values[i]) + " " + name;
  }
  // With a single series a total would only repeat its value.
  if (count >= 2) parts += (parts.empty() ? "" : ", ") + std::string("total ") + format(bar.total());
  return bar.label + ": " + parts;
}

BarChart bar_chart(std::string id, std::string label, std::vector<Series> series, std::vector<Bar> bars,
                   const ui_tokens::Palette& palette) {
  BarChart c;
  c.props.id = std::move(id);
  c.props.label = std::move(label);
  c.props.series = std::move(series);
  c.props.bars = std::move(bars);
  c.props.format = [](double v) { return compact(v); };
  c.props.palette = palette;
  return c;
}

#define KIT_SETTER(NAME, TYPE, EXPR)  \
  BarChart BarChart::NAME(TYPE v)&& { \
    props.NAME = EXPR;                \
    return std::move(*this);          \
  }
// The setters work on an rvalue and return the chart by moving it, so they chain on the result of
// bar_chart(); a named chart needs std::move first.
KIT_SETTER(category, std::string, std::move(v))
KIT_SETTER(format, Format, std::move(v))
KIT_SETTER(max_labels, unsigned, v)
KIT_SETTER(min_step, double, v)
KIT_SETTER(height, float, v)
KIT_SETTER(table, bool, v)
#undef KIT_SETTER

BarChart BarChart::on_toggle(ToggleHandler f) && {
  // Shared, so copies of the props and the click callback hold the same handler. Left null, it
  // means that no switch is drawn.
  props.on_toggle = std::make_shared<const ToggleHandler>(std::move(f));
  return std::move(*this);
}

std::string BarChart::summary() const {
  const auto& b = props.bars;
  if (b.empty()) return props.label + ". No data.";
  std::string range = b.size() == 1 ? b.front().label : b.front().label + " to " + b.back().label;
  size_t highest = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    // The >= lets the later bar win a tie: totals 4, 9 and 9 name the third.
    if (std::strong_order(b[i].total(), b[highest].total()) >= 0) highest = i;
  }
  return props.label + ", " + range +
         ". Highest: " + bar_words(b[highest], props.series, props.series.size(), props.format) + ".";
}

namespace {

gui::Block caption(const std::string& text, gui::Hsla c) {
  gui::Block b;
  b.whitespace_nowrap().text_color(c).child(text);
  role_style(b, CAPTION);
  return b;
}

// The legend (a swatch per series, and one for bars without statistics)
// with the chart-or-table switch beside it.
gui::Block legend_row(const BarChartProps& c) {
  const ui_tokens::Palette& p = c.palette;
  const auto& radii = ui_tokens::radii();
  bool any_off = std::any_of(c.bars.begin(), c.bars.end(), [](const Bar& b) { return b.off; });
  gui::Block legend;
  legend.row().flex_wrap().items_center().gap_x(8).gap_y(8);
  // The swatch arrives as a reference to a temporary that lives until the call ends, so its
  // content can be moved into the legend.
  auto entry = [&](const std::string& key, gui::Block& swatch, const std::string& name) {
    legend.child(gui::block()
                     .id(c.id + "-legend-" + key)
                     .role(gui::Role::Label, name)
                     .row()
                     .items_center()
                     .gap(4)
                     .child(std::move(swatch))
                     .child(caption(name, color(p.text_secondary))));
  };
  for (size_t i = 0; i < c.series.size(); ++i) {
    entry(std::to_string(i), gui::block().size(8).radius(radii.sm).background(color(c.series[i].color)),
          c.series[i].name);
  }
  if (any_off) {
    entry("off", gui::block().size(8).radius(radii.sm).background(color(p.separation)).border(1, color(p.text_faint)),
          "Off: statistics were not collected");
  }
  gui::Block top;
  top.row().items_start().justify_between().gap(8).child(std::move(legend));
  if (c.on_toggle) {
    // Handler and mode are copied so that the callback holds no reference to c. It passes on the
    // opposite of the mode drawn now.
    auto handler = c.on_toggle;
    bool table = c.table;
    top.child(gui::Element(primitives::button::button(c.id + "-toggle", table ? "Show as chart" : "Show as table", p)
                               .size(ButtonSize::Small)
                               .variant(ui_tokens::ControlVariant::Ghost)
                               .on_click([handler, table](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                                 (*handler)(!table, w, app);
                               })));
  }
  return top;
}

// The same numbers as a data table: a row per bar, a column per series and
// a total with two series or more.
gui::Element table_view(const BarChartProps& c) {
  using data_table::Column;
  using data_table::ColumnAlign;
  std::vector<Column> columns{{c.category, std::nullopt, 96, ColumnAlign::Start, false, true}};
  for (auto& s : c.series) columns.push_back({s.name, std::nullopt, 72, ColumnAlign::End, true, true});
  // The same condition under which bar_words adds a total, so table and spoken words agree.
  bool totals = c.series.size() >= 2;
  if (totals) columns.push_back({"Total", std::nullopt, 72, ColumnAlign::End, true, true});
  auto rows = std::make_shared<std::vector<data_table::Cells>>();
  for (auto& b : c.bars) {
    data_table::Cells cells{b.label};
    // Cells follow the bar's own values, so a bar needs one value per series for the total to land
    // in its column.
    for (double v : b.values) cells.push_back(b.off ? "Off" : c.format(v));
    if (totals) cells.push_back(b.off ? "Off" : c.format(b.total()));
    rows->push_back(std::move(cells));
  }
  return gui::Element(data_table::data_table(c.id + "-table", c.label, std::move(columns), std::move(rows), c.palette));
}

// The value axis: three ticks, one step apart, up to `top_value`.
gui::Block value_axis(const BarChartProps& c, double step, double top_value) {
  gui::Block axis;
  axis.width(48).height(c.height).flex_none();
  for (int k = 1; k <= 3; ++k) {
    // Tops are measured downwards, hence 1 - v / top_value: at a height of 200 the three ticks sit
    // at 133.3, 66.7 and 0.
    double v = step * k;
    gui::Block tick = caption(c.format(v), color(c.palette.text_muted));
    tick.absolute().right(0).top(static_cast<float>(1 - v / top_value) * c.height).margin(gui::Edges{-7.5f, 0, 0, 0});
    axis.child(std::move(tick));
  }
  return axis;
}

// One category's slot: its stack of series from the bottom up, its words
// and tooltip, or the mark of a category without statistics.
gui::Block bar_slot(const BarChartProps& c, size_t i, double top_value) {
  const ui_tokens::Palette& p = c.palette;
  const Bar& b = c.bars[i];
  size_t nseries = c.series.size();
  // The same words serve as the accessible name and as the tooltip.
  std::string words = bar_words(b, c.series, nseries, c.format);
  gui::Block slot;
  slot.id(c.id + "-bar-" + std::to_string(i))
      .role(gui::Role::Image, words)
      .flex_1()
      .min_width(gui::Length::px(0))
      .h_full()
      .column()
      .justify_end();
  // From 121 bars on the side padding goes, leaving the narrow slots entirely to the bars.
  if (c.bars.size() < 121) slot.px(1);
  // The tooltip closure captures this copy, since p only refers to the caller's props.
  auto palette = p;
  slot.tooltip([words, palette](gui::Window&, gui::App& app) {
    return primitives::tooltip::Tooltip::view(words, std::nullopt, palette, app);
  });
  if (b.off) {
    slot.background(color(p.separation));
    // Only the first bar of a run is marked: with bars 3, 4 and 5 off, the word stands in slot 3
    // and the others just get the background.
    if (i == 0 || !c.bars[i - 1].off) {
      gui::Block off = caption("Off", color(p.text_muted));
      off.id(c.id + "-off-" + std::to_string(i)).absolute().top(2).left(2);
      slot.child(std::move(off));
    }
  }
  double total = b.total();
  // Also guards the divisions below: a bar with total 0 draws no stack, not even the one-pixel
  // minimum.
  if (total > 0 && top_value > 0) {
    gui::Block stack;
    stack.id(c.id + "-stack-" + std::to_string(i))
        .column()
        .justify_end()
        .w_full()
        .gap(1)
        .height(gui::Length::percent(static_cast<float>(total / top_value * 100)))
        .min_height(gui::Length::px(1));
    // Laid out from the bottom up: the first series lowest.
    size_t n = std::min(b.values.size(), nseries);
    // Counts from n - 1 down to 0 without wrapping the unsigned index. A column fills from the
    // top, so the last series goes in first. Values without a series are left out, as they have no
    // color.
    for (size_t k = n; k-- > 0;) {
      // Skips what total() skips, so the shares still add up: 3, -1 and 1 draw as 75 and 25
      // percent.
      if (!(b.values[k] > 0)) continue;
      stack.child(gui::block()
                      .w_full()
                      .flex_1()
                      .basis(gui::Length::percent(static_cast<float>(b.values[k] / total * 100)))
                      .grow(0)
                      .min_height(gui::Length::px(1))
                      .background(color(c.series[k].color)));
    }
    slot.child(std::move(stack));
  }
  return slot;
}

// The plot: grid lines at the ticks and the bars.
gui::Block plot_area(const BarChartProps& c, double step, double top_value) {
  gui::Block plot;
  plot.id(c.id + "-plot")
      .flex_1()
      .min_width(gui::Length::px(0))
      .height(c.height)
      .border_widths(gui::Edges{0, 0, 1, 0})
      .border_color(color(c.palette.border));
  for (int k = 1; k <= 3; ++k) {
    // Must use the same formula as value_axis, or the lines would drift away from their tick
    // labels.
    double v = step * k;
    plot.child(gui::block()
                   .absolute()
                   .left(0)
                   .right(0)
                   .top(static_cast<float>(1 - v / top_value) * c.height)
                   .height(1)
                   .background(color(c.palette.border)));
  }
  gui::Block bars;
  bars.absolute().inset(0).row().items_end();
  for (size_t i = 0; i < c.bars.size(); ++i) bars.child(bar_slot(c, i, top_value));
  plot.child(std::move(bars));
  return plot;
}

// The category labels under the plot, one per group of `stride` bars; a
// last group shorter than the others goes unlabelled.
gui::Block category_labels(const BarChartProps& c) {
  size_t stride = label_stride(c.bars.size(), c.max_labels);
  gui::Block labels;
  labels.row();
  size_t group = 0;
  for (size_t start = 0; start < c.bars.size(); start += stride, ++group) {
    size_t size = std::min(stride, c.bars.size() - start);
    // 10 bars with a stride of 4 make groups of 4, 4 and 2; the last keeps its cell but shows no
    // text.
    bool blank = group > 0 && size < stride;
    gui::Block cell = caption(blank ? "" : c.bars[start].label, color(c.palette.text_muted));
    // Widths follow the number of bars covered, here 40, 40 and 20 percent, so each label starts
    // under the first bar of its group.
    cell.id(c.id + "-x-" + std::to_string(group))
        .width(gui::Length::percent(100.f * static_cast<float>(size) / static_cast<float>(c.bars.size())))
        .flex_none()
        .overflow_hidden();
    labels.child(std::move(cell));
  }
  return labels;
}

}  // namespace

gui::Block BarChart::render(gui::Window&, gui::App&) const {
  const BarChartProps& c = props;
  gui::Block root;
  root.id(c.id).role(gui::Role::Group, summary()).column().gap(8);
  root.child(legend_row(c));
  if (c.table) {
    root.child(table_view(c));
    return root;
  }

  // Starting at 0 covers a chart without bars, for which axis_step returns its fallback.
  double largest = 0;
  for (auto& b : c.bars) largest = std::max(largest, b.total());
  double step = axis_step(largest, c.min_step);
  // The step is at least about a third of a finite largest total, so the tallest bar fits under
  // the top.
  double top_value = 3 * step;
  root.child(gui::block()
                 .row()
                 .gap(6)
                 .child(value_axis(c, step, top_value))
                 .child(gui::block()
                            .flex_1()
                            .min_width(gui::Length::px(0))
                            .column()
                            .gap(4)
                            .child(plot_area(c, step, top_value))
                            .child(category_labels(c))));
  return root;
}

BarChart::operator gui::Element() && {
  // The closure takes over the chart with its props, so rendering does not depend on the object
  // that was converted.
  return component([c = std::move(*this)](gui::Window& w, gui::App& app) -> gui::Element { return c.render(w, app); });
}

}  // namespace ui_kit::charts::bar_chart
