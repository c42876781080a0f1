/*
 * Places a terminal's grid on the screen and finds the grid cell under a pointer. The title bar,
 * inset and line height are in canvas units, so they are scaled by the zoom one way and divided
 * out the other.
 */
#include "korvale-desktop/canvas_input/terminal_geometry.h"

#include <algorithm>
#include <cmath>

#include "app_core/terminal_grid.h"

namespace korvale_desktop::canvas_input {

namespace {

constexpr float kTitleBar = 32;
constexpr float kInset = 8;
constexpr float kLine = 18;

// floor(v) within [0, last]; NaN counts as 0.
std::uint16_t clamped_index(float v, std::uint16_t last) {
  if (!(v >= 0)) return 0;
  const float f = std::floor(v);
  // Compared as floats before the cast, since casting a value beyond the 16-bit range is
  // undefined.
  return f >= static_cast<float>(last) ? last : static_cast<std::uint16_t>(f);
}

}  // namespace

TerminalGeometry terminal_geometry(app_core::Rect rect, const app_core::canvas::Camera& camera, float cell_width) {
  const float z = camera.zoom;
  const app_core::Point corner = camera.to_screen({rect.x, rect.y});
  const app_core::terminal_grid::Grid grid = app_core::terminal_grid::grid_of(rect.width, rect.height, cell_width);
  return TerminalGeometry{
      .x = corner.x + 1,
      .y = corner.y + kTitleBar * z,
      .width = rect.width * z - 2,
      .height = std::max(rect.height * z - kTitleBar * z - 1, 0.0f),
      .columns = grid.columns,
      .rows = grid.rows,
  };
}

GridCell cell_at(const TerminalGeometry& g, float zoom, float cell_width, app_core::Point point) {
  if (!(zoom > 0) || !(cell_width > 0)) return {};
  const float ux = std::max((point.x - g.x) / zoom - kInset, 0.0f);
  const float uy = (point.y - g.y) / zoom - kInset;
  const float across = ux / cell_width;
  // With no columns, 0 - 1 would wrap to 65535.
  const std::uint16_t last_column = g.columns == 0 ? 0 : g.columns - 1;
  GridCell cell;
  cell.column = clamped_index(across, last_column);
  cell.row = clamped_index(uy / kLine, g.rows == 0 ? 0 : g.rows - 1);
  // With 80 columns, 80.2 is clamped to column 79; its fraction alone would pick the left side and
  // leave the last cell out.
  const bool past_end = across >= static_cast<float>(last_column) + 1;
  cell.side = past_end || across - std::floor(across) >= 0.5f ? term::Side::right : term::Side::left;
  return cell;
}

}  // namespace korvale_desktop::canvas_input
