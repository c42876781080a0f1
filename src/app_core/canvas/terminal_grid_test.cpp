/*
 * Checks frame_for and grid_of against each other: the frame must hold the wanted grid, and a
 * frame one canvas step smaller must not.
 */
#include "app_core/canvas/terminal_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app_core/canvas/grid.h"

namespace app_core::terminal_grid {
namespace {

TEST(TerminalGrid, AFrameForAGridIsTheSmallestOnTheCanvasGridThatHoldsIt) {
  struct Case {
    std::uint16_t columns;
    std::uint16_t rows;
    float cell;
    Size frame;
  };
  const Case cases[] = {
      {80, 24, 7.8f, {648, 480}},   // 16 + 624 = 640, up to the grid
      {80, 24, 8.0f, {672, 480}},   // 656
      {80, 24, 7.2f, {600, 480}},   // 592
      {80, 24, 8.4f, {696, 480}},   // 688
      {80, 24, std::nanf(""), {648, 480}},  // no measured cell: the default one
  };
  for (const Case& k : cases) {
    const Size frame = frame_for(k.columns, k.rows, k.cell);
    EXPECT_EQ(frame, k.frame) << k.columns << "x" << k.rows << " at " << k.cell;
    // frame_for replaces a NaN cell width itself, but grid_of would answer with its least grid, so
    // the check needs the default width here.
    const float cell = std::isnan(k.cell) ? kCellWidth : k.cell;
    const Grid held = grid_of(frame.width, frame.height, cell);
    EXPECT_GE(held.columns, k.columns);
    EXPECT_GE(held.rows, k.rows);
    // One grid step less holds fewer.
    EXPECT_LT(grid_of(frame.width - kGrid, frame.height, cell).columns, k.columns);
    // 24 rows need exactly 48 + 24 × 18 = 480 units; at 456 only floor(408 / 18) = 22 fit.
    EXPECT_LT(grid_of(frame.width, frame.height - kGrid, cell).rows, k.rows);
  }
}

}  // namespace
}  // namespace app_core::terminal_grid
