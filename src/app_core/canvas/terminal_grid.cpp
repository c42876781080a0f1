#include "app_core/canvas/terminal_grid.h"

#include <cmath>

#include "app_core/canvas/grid.h"

namespace app_core::terminal_grid {

namespace {

std::uint16_t cells(float free_space, float cell, std::uint16_t least) {
  if (!(cell > 0) || !std::isfinite(free_space)) return least;
  const float count = std::floor(free_space / cell);
  if (!(count >= least)) return least;
  return count >= 65535.0f ? std::uint16_t{65535} : static_cast<std::uint16_t>(count);
}

// The first multiple of the canvas grid from the exact size up for which
// `fits` holds, so rounding in the cell arithmetic cannot lose a column.
template <typename Fits>
float on_grid(float exact, Fits fits) {
  float v = std::ceil(exact / kGrid) * kGrid;
  while (!fits(v)) v += kGrid;
  return v;
}

}  // namespace

Grid grid_of(float width, float height, float cell_width) {
  return Grid{cells(width - kColumnInsets, cell_width, 2), cells(height - kRowInsets, kRowHeight, 1)};
}

Size frame_for(std::uint16_t columns, std::uint16_t rows, float cell_width) {
  if (!(cell_width > 0) || !std::isfinite(cell_width)) cell_width = kCellWidth;
  const float width = on_grid(kColumnInsets + columns * cell_width,
                              [&](float w) { return grid_of(w, kRowInsets + kRowHeight, cell_width).columns >= columns; });
  const float height = on_grid(kRowInsets + rows * kRowHeight,
                               [&](float h) { return grid_of(kColumnInsets + 2 * cell_width, h, cell_width).rows >= rows; });
  return {width, height};
}

}  // namespace app_core::terminal_grid
