// Chart colours, chosen for a light or a dark canvas.
#pragma once

#include <array>

#include "ui_tokens/palette.h"

namespace ui_tokens::chart {

struct Chart {
  std::array<Color, 8> series;
  Color input, output, cache_read, cache_write;
  // done, failed, abandoned, superseded, no_result, running, direct,
  // between, adjustment
  std::array<Color, 9> outcomes;

  static Chart for_palette(const Palette& p);
  friend bool operator==(const Chart&, const Chart&) = default;
};

// WCAG relative luminance of a colour (alpha ignored).
double relative_luminance(Color c);

}  // namespace ui_tokens::chart
