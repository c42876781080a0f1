/*
 * Turns a terminal node's canvas rectangle into its body in window pixels with its cell counts,
 * and turns a window point back into a cell of that grid. cell_at divides the zoom out again, so
 * it must get the zoom and cell width the geometry was built with.
 */
#include "korvale-desktop/canvas/surface/terminal_grid/terminal_geometry.h"

#include <algorithm>
#include <cmath>

#include "app_core/canvas/terminal_grid.h"

namespace korvale_desktop::canvas::surface {

namespace {

namespace grid = app_core::terminal_grid;

// floor(v) within [0, last]; NaN counts as 0.
std::uint16_t clamped_index(float v, std::uint16_t last) {
  if (!(v >= 0)) return 0;
  const float f = std::floor(v);
  // Compared as a float first, because casting a value too large for the integer type is
  // undefined.
  return f >= static_cast<float>(last) ? last : static_cast<std::uint16_t>(f);
}

}  // namespace

TerminalGeometry terminal_geometry(app_core::Rect rect, const app_core::canvas::Camera& camera, float cell_width) {
  const float z = camera.zoom;
  const app_core::Point corner = camera.to_screen({rect.x, rect.y});
  const grid::Grid cells = grid::grid_of(rect.width, rect.height, cell_width);
  // The card's edge keeps its pixel width at any zoom, while the header scales.
  return TerminalGeometry{
      .x = corner.x + grid::kCardEdge,
      .y = corner.y + grid::kHeaderHeight * z,
      .width = rect.width * z - 2 * grid::kCardEdge,
      .height = std::max(rect.height * z - grid::kHeaderHeight * z - grid::kCardEdge, 0.0f),
      .columns = cells.columns,
      .rows = cells.rows,
  };
}

GridCell cell_at(const TerminalGeometry& g, float zoom, float cell_width, app_core::Point point) {
  if (!(zoom > 0) || !(cell_width > 0)) return {};
  // Clamped before the halves are told apart: with cells 8 wide, 2 units left of the text would
  // give -0.25, whose fraction 0.75 reads as a right half.
  const float ux = std::max((point.x - g.x) / zoom - grid::kCellInset, 0.0f);
  const float uy = (point.y - g.y) / zoom - grid::kCellInset;
  const float across = ux / cell_width;
  const std::uint16_t last_column = g.columns == 0 ? 0 : g.columns - 1;
  GridCell cell;
  cell.column = clamped_index(across, last_column);
  cell.row = clamped_index(uy / grid::kRowHeight, g.rows == 0 ? 0 : g.rows - 1);
  const bool past_end = across >= static_cast<float>(last_column) + 1;
  cell.side = past_end || across - std::floor(across) >= 0.5f ? term::Side::right : term::Side::left;
  return cell;
}

}  // namespace korvale_desktop::canvas::surface
