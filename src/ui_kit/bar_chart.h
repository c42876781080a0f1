// Stacked vertical bars, one per category, with their own value axis,
// thinned category labels, marks for categories without statistics, words
// for assistive technology and tooltips, and a data-table view of the same
// numbers. The caller keeps the chart-or-table choice.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/window.h"
#include "ui_kit/bar_list.h"
#include "ui_tokens/palette.h"

namespace ui_kit::charts::bar_chart {

struct Series {
  std::string name;
  ui_tokens::Color color = 0;
};

struct Bar {
  std::string label;
  std::vector<double> values;  // one per series; zero or less is not drawn
  bool off = false;            // no statistics were collected
  double total() const;
};

using ToggleHandler = std::function<void(bool table, gui::Window&, gui::App&)>;

struct BarChartProps {
  std::string id;
  std::string label;
  std::vector<Series> series;
  std::vector<Bar> bars;
  std::string category = "Day";
  Format format;
  ui_tokens::Palette palette;
  unsigned max_labels = 6;
  double min_step = 1;
  std::shared_ptr<const ToggleHandler> on_toggle;
  float height = 160;
  bool table = false;
};

// The value axis: the step between ticks (the axis runs to three steps).
double axis_step(double largest_total, double min_step);
// The label groups: stride of bars per label.
size_t label_stride(size_t bars, unsigned max_labels);
// "Mon: 3 input, 2 output, total 5"; "Tue: statistics off".
std::string bar_words(const Bar& bar, const std::vector<Series>& series, size_t count, const Format& format);

class BarChart {
 public:
  BarChart category(std::string c) &&;
  BarChart format(Format f) &&;
  BarChart max_labels(unsigned n) &&;
  BarChart min_step(double s) &&;
  BarChart on_toggle(ToggleHandler f) &&;
  BarChart height(float h) &&;
  BarChart table(bool on) &&;

  std::string summary() const;
  gui::Block render(gui::Window& window, gui::App& app) const;
  operator gui::Element() &&;  // NOLINT

  BarChartProps props;
};

BarChart bar_chart(std::string id, std::string label, std::vector<Series> series, std::vector<Bar> bars,
                   const ui_tokens::Palette& palette);

}  // namespace ui_kit::charts::bar_chart
