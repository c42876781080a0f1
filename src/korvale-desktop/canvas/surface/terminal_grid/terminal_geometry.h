// Where a terminal node's character grid lies in the window, and which cell
// a window point falls on. The painter draws the grid to the same metrics
// (app_core/canvas/terminal_grid.h): the body starts below the header and inside
// the card's edge, text starts one cell inset inside the body, and lines
// are one row height tall.
//
//   const TerminalGeometry g = terminal_geometry(live_rect, camera, cell_width);
//   const GridCell cell = cell_at(g, camera.zoom, cell_width, pointer);
#pragma once

#include <cstdint>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/geometry.h"
#include "term/selection.h"

namespace korvale_desktop::canvas::surface {

// A terminal node's body in window pixels and the grid of cells it holds.
struct TerminalGeometry {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::uint16_t columns = 2;
  std::uint16_t rows = 1;
  friend bool operator==(const TerminalGeometry&, const TerminalGeometry&) = default;
};

// The geometry of a node whose rectangle (canvas units) is `rect` as the
// canvas shows it now, a move or resize in progress included; `cell_width`
// is one cell at zoom 1.
TerminalGeometry terminal_geometry(app_core::Rect rect, const app_core::canvas::Camera& camera, float cell_width);

// A cell of the shown grid (row 0 is the top row on screen) and the half of
// it that was pointed at.
struct GridCell {
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  term::Side side = term::Side::left;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The cell under a window point, clamped to the grid: a point left of the
// text is column 0, left half; a point right of the last column is its
// right half, so a drag past the line's end takes the whole line.
GridCell cell_at(const TerminalGeometry& geometry, float zoom, float cell_width, app_core::Point point);

}  // namespace korvale_desktop::canvas::surface
