/*
 * Checks the path from a pointer position to selected text: the node's geometry, the cell under a
 * point, and the selection a gesture makes in a terminal model. The geometry cases compare whole
 * structs with exact floats, so their inputs are chosen to come out without rounding. The
 * selection cases feed real output to a model and read the selected text back, which covers
 * select_at and the model together.
 */
#include "korvale-desktop/canvas/surface/terminal_grid/terminal_geometry.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvale-desktop/canvas/surface/terminal_grid/terminal_selection.h"
#include "term/terminal_model.h"

namespace korvale_desktop::canvas::surface {
namespace {

using term::Side;

// `origin` is the window position of the canvas area's corner; x and y are the canvas point shown
// there.
app_core::canvas::Camera camera(float x, float y, float zoom, app_core::Point origin) {
  app_core::canvas::Camera c;
  c.x = x;
  c.y = y;
  c.zoom = zoom;
  c.screen_origin = origin;
  return c;
}

TEST(TerminalGeometry, BodyBelowTheTitleBarAndTheGridItHolds) {
  struct Case {
    const char* name;
    app_core::Rect rect;
    app_core::canvas::Camera camera;
    float cell_width;
    TerminalGeometry want;
  };
  // At zoom 1 the first body is 480 - 2 = 478 wide and 432 - 32 - 1 = 399 tall. At zoom 2 the
  // header doubles but the edge does not: 864 - 64 - 1 = 799. A 10 unit tall node would come out
  // negative, so its height stops at 0.
  const Case cases[] = {
      {"zoom 1 at the origin", {96, 96, 480, 432}, camera(0, 0, 1, {0, 0}), 8, {97, 128, 478, 399, 58, 21}},
      // Screen corner ((96 - 50) × 2 + 100, (96 - 20) × 2 + 40); the grid
      // counts canvas units, so zoom leaves it alone.
      {"zoom 2, panned, canvas area inset",
       {96, 96, 480, 432},
       camera(50, 20, 2, {100, 40}),
       8,
       {193, 256, 958, 799, 58, 21}},
      {"narrower than two cells keeps 2 columns and 1 row",
       {0, 0, 10, 10},
       camera(0, 0, 1, {0, 0}),
       8,
       {1, 32, 8, 0, 2, 1}},
      {"no measured cell yet", {0, 0, 200, 100}, camera(0, 0, 1, {0, 0}), 0, {1, 32, 198, 67, 2, 2}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_geometry(c.rect, c.camera, c.cell_width), c.want) << c.name;
  }
}

TEST(TerminalGeometry, CellUnderAPointIsClampedToTheGrid) {
  // Text starts 8 units inside the body; cells are 8 wide and 18 tall.
  const TerminalGeometry g{100, 200, 478, 399, 58, 21};
  // With zoom 1 below, an offset from this corner is an offset in canvas units.
  const float left = 100 + 8, top = 200 + 8;
  struct Case {
    const char* name;
    app_core::Point point;
    GridCell want;
  };
  // The middle of a cell belongs to its right half: 4 / 8 is exactly 0.5. The point past the end
  // lies at 801 / 8 = 100.125 cells, a fraction that alone would mean left, so the case fails if
  // the end is not handled apart.
  const Case cases[] = {
      {"first cell, left half", {left + 1, top + 1}, {0, 0, Side::left}},
      {"first cell, its middle is the right half", {left + 4, top + 1}, {0, 0, Side::right}},
      {"row 2, column 3, right half", {left + 3 * 8 + 5, top + 2 * 18 + 17}, {2, 3, Side::right}},
      {"left of the text area is column 0, left half", {left - 6, top + 20}, {1, 0, Side::left}},
      {"far outside, up and left", {-500, -500}, {0, 0, Side::left}},
      {"past the last column is its right half", {left + 100 * 8 + 1, top + 1}, {0, 57, Side::right}},
      {"below the last row is the last row", {left + 1, top + 1000}, {20, 0, Side::left}},
      {"not a number", {std::nanf(""), std::nanf("")}, {0, 0, Side::left}},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_at(g, 1, 8, c.point), c.want) << c.name;

  // At zoom 2 every distance on screen doubles.
  const TerminalGeometry z2{193, 256, 958, 799, 58, 21};
  // 108 pixels at zoom 2 are 54 units; less the inset of 8 that is 46, and 46 / 8 = 5.75 gives
  // column 5, right half. Down, 55 / 18 is just over 3, so row 3.
  EXPECT_EQ(cell_at(z2, 2, 8, {193 + (8 + 5 * 8 + 6) * 2, 256 + (8 + 3 * 18 + 1) * 2}), (GridCell{3, 5, Side::right}));
  // Three units into the cell instead of six: 43 / 8 = 5.375, the left half of the same column.
  EXPECT_EQ(cell_at(z2, 2, 8, {193 + (8 + 5 * 8 + 3) * 2, 256 + (8 + 3 * 18 + 1) * 2}), (GridCell{3, 5, Side::left}));
}

struct Step {
  SelectMode mode;
  GridCell cell;
};

// The side decides whether the pointed cell itself is taken: a drag ending on the left half of
// column 11 leaves the comma out.
TEST(TerminalSelection, GesturesSelectCellsWordsAndLines) {
  // "hello world, foo": h0 … o4, space 5, w6 … d10, comma 11, space 12, f13 … o15.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"a drag over a word",
       {{SelectMode::Cell, {0, 0, Side::left}}, {SelectMode::Extend, {0, 4, Side::right}}},
       "hello"},
      {"the same drag backwards",
       {{SelectMode::Cell, {0, 4, Side::right}}, {SelectMode::Extend, {0, 0, Side::left}}},
       "hello"},
      {"a drag that ends on the left half of the next cell",
       {{SelectMode::Cell, {0, 6, Side::left}}, {SelectMode::Extend, {0, 11, Side::left}}},
       "world"},
      {"a click alone selects nothing", {{SelectMode::Cell, {0, 2, Side::left}}}, std::nullopt},
      {"a double click takes the word", {{SelectMode::Word, {0, 8, Side::left}}}, "world"},
      {"a triple click takes the line with its break", {{SelectMode::Line, {0, 3, Side::right}}}, "hello world, foo\n"},
      {"extend without a selection does nothing", {{SelectMode::Extend, {0, 4, Side::right}}}, std::nullopt},
      // The node is wider than its terminal: the column past the model's
      // last one is that column's right half.
      {"a drag past the model's width takes the line's end",
       {{SelectMode::Cell, {0, 13, Side::left}}, {SelectMode::Extend, {0, 50, Side::left}}},
       "foo\n"},
  };
  for (const Case& c : cases) {
    // A new model for each case, so that no selection carries over; the 16 characters fit in its
    // 20 columns without wrapping.
    auto model = term::TerminalModel::with_scrollback(20, 4, 100);
    model.advance("hello world, foo");
    for (const Step& s : c.steps) select_at(model, s.mode, s.cell);
    EXPECT_EQ(model.selection_text(), c.want) << c.name;
  }
}

TEST(TerminalSelection, StaysOnItsTextWhileTheViewIsScrolledBackAndOutputScrolls) {
  auto model = term::TerminalModel::with_scrollback(20, 4, 100);
  // The break goes before each line but the first, so line9 ends on the bottom row and no blank
  // row follows.
  for (int i = 0; i < 10; ++i) model.advance((i ? "\r\nline" : "line") + std::to_string(i));
  model.scroll(2);  // rows show line4 … line7
  // Row 0 is a row of the scrolled view; select_at turns it into a line of the model, which is
  // what keeps the selection on line4.
  select_at(model, SelectMode::Line, {0, 1, Side::left});
  EXPECT_EQ(model.selection_text(), "line4\n");
  // Three more lines move the text under every row, and at the bottom line4 is out of view; the
  // selection must still read the same.
  model.advance("\r\nline10\r\nline11\r\nline12");
  model.scroll_to_bottom();
  EXPECT_EQ(model.selection_text(), "line4\n");
}

// Counts below 2 all select by cell, and counts above 3 stay with whole lines.
TEST(TerminalSelection, PressModesByClickCount) {
  EXPECT_EQ(press_mode(0), SelectMode::Cell);
  EXPECT_EQ(press_mode(1), SelectMode::Cell);
  EXPECT_EQ(press_mode(2), SelectMode::Word);
  EXPECT_EQ(press_mode(3), SelectMode::Line);
  EXPECT_EQ(press_mode(4), SelectMode::Line);
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
