#pragma once

#include <cstdint>

#include "app_core/canvas/geometry.h"

// The grid of cells a terminal node's frame holds, and the metrics of its
// cells that sizing, painting and pointing all use: the cells start 8 units
// inside the body, which lies below the 32-unit header and inside the
// card's one-pixel edge, rows are 18 units high and a column is one cell of
// the 13-unit mono font (the painter measures it).
//
//   grid_of(648, 480, 7.8f)       // {81, 24}
//   frame_for(80, 24, 7.8f)       // {648, 480}: on the canvas grid
namespace app_core::terminal_grid {

// Canvas units, scaled by the zoom on screen.
inline constexpr float kHeaderHeight = 32;  // every node's header band; the body lies below it
inline constexpr float kCellInset = 8;      // between the body's edges and the cells
inline constexpr float kRowHeight = 18;
inline constexpr float kFontSize = 13;      // the mono font the cells are drawn in
// Between the frame's edges and the grid: left and right, and the header
// with the insets above and below.
inline constexpr float kColumnInsets = 2 * kCellInset;
inline constexpr float kRowInsets = kHeaderHeight + 2 * kCellInset;
// Window pixels at any zoom: the card's edge, inside which the body lies.
inline constexpr float kCardEdge = 1;

// What a new terminal node holds at least: room for agents and full-screen
// programs, which expect the classic terminal size.
inline constexpr std::uint16_t kNewColumns = 80;
inline constexpr std::uint16_t kNewRows = 24;

// The cell width of the desktop's mono font at kFontSize, until the
// painter has measured it.
inline constexpr float kCellWidth = 7.8f;

struct Grid {
  std::uint16_t columns = 2;
  std::uint16_t rows = 1;
  friend bool operator==(const Grid&, const Grid&) = default;
};

// Columns floor((width - 16) / cell), at least 2; rows floor((height - 48)
// / 18), at least 1; both at most 65,535. A size or cell width that is not
// a number gives the least.
Grid grid_of(float width, float height, float cell_width);

// The smallest frame on the 24-unit canvas grid whose grid holds `columns`
// × `rows`.
Size frame_for(std::uint16_t columns, std::uint16_t rows, float cell_width);

}  // namespace app_core::terminal_grid
