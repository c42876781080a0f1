/*
 * Checks the caret and selection geometry without a window, using a hand-made line of four equal
 * cells in place of real shaping. Each test passes it through a Shaped, whose callback also counts
 * how often the line is asked for.
 */
#include "korvale-desktop/canvas/paint/frame/caret_paint.h"

#include <gtest/gtest.h>

namespace korvale_desktop::canvas::node_views {
namespace {

// "abcd" in 8-pixel cells: glyph i at 8 × i, 32 wide.
gui::ShapedLine four_cells() {
  gui::ShapedLine line;
  line.text = "abcd";
  line.width = 32;
  // The last field is the glyph's byte index, which offset_x() searches by; the 8 × i before it is
  // the x that it returns.
  for (size_t i = 0; i < 4; ++i) line.glyphs.push_back({{}, 0, 8.0f * static_cast<float>(i), 0, i});
  return line;
}

// The callback keeps a pointer to this object, so a Shaped has to stay in place while its callback
// is in use.
struct Shaped {
  gui::ShapedLine line = four_cells();
  int shapes = 0;
  ShapeRow shape() {
    return [this]() -> const gui::ShapedLine& {
      ++shapes;
      return line;
    };
  }
};

// Row 3 starts at (100, 50), 20 high with a font size of 10. Spans and carets must name row 3 to
// be drawn.
RowDescription row_of(float right, float scale = 1) { return {"abcd", 3, 100, 50, 20, 10, right, scale}; }

TEST(CaretPaint, SelectionBandsFollowTheShapedText) {
  struct Case {
    const char* what;
    SelectionSpan span;
    float right;
    std::optional<gui::Bounds> band;
  };
  // At scale 1 a band is inset by one pixel above and below, giving y 51 and height 18. Cells 1 to
  // 3 run from 108 to 124, so 16 wide. A selected line break adds 0.6 × 10 = 6, which makes the
  // second band 16 + 6 = 22. Offset 99 is clamped to the text's end at 132.
  const Case cases[] = {
      {"two cells", {1, 3, 3, false}, 200, gui::Bounds{{108, 51}, {16, 18}}},
      {"the line break too", {2, 4, 3, true}, 200, gui::Bounds{{116, 51}, {22, 18}}},
      {"empty, not past the end", {2, 2, 3, false}, 200, std::nullopt},
      {"empty line's break", {0, 0, 3, true}, 200, gui::Bounds{{100, 51}, {6, 18}}},
      {"another row", {0, 2, 4, false}, 200, std::nullopt},
      {"starts at the edge", {2, 4, 3, false}, 116, std::nullopt},
      {"crosses the edge", {1, 4, 3, false}, 120, gui::Bounds{{108, 51}, {12, 18}}},
      {"past the text's end", {3, 99, 3, false}, 200, gui::Bounds{{124, 51}, {8, 18}}},
  };
  for (const Case& c : cases) {
    Shaped s;
    const auto bands = selection_bands({c.span}, row_of(c.right), s.shape());
    if (!c.band) {
      EXPECT_TRUE(bands.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(bands.size(), 1u) << c.what;
    EXPECT_EQ(bands[0], *c.band) << c.what;
  }
}

TEST(CaretPaint, TheCaretStopsShortOfTheEdgeAndThinsWithTheZoom) {
  struct Case {
    const char* what;
    size_t column;
    float right;
    float scale;
    std::optional<gui::Bounds> caret;
  };
  // Column 2 is at x 116. A right edge of 114.5 plus 2 is still beyond it, but 114 plus 2 only
  // equals it, and the comparison is strict. At zoom 0.4 the width of 0.6 is raised to 1, and the
  // insets shrink to 0.8.
  const Case cases[] = {
      {"in the text", 2, 200, 1, gui::Bounds{{116, 52}, {1.5f, 16}}},
      {"within two pixels of the edge", 2, 114.5f, 1, gui::Bounds{{116, 52}, {1.5f, 16}}},
      {"exactly two pixels past the edge", 2, 114, 1, std::nullopt},
      {"zoomed out", 4, 200, 0.4f, gui::Bounds{{132, 50.8f}, {1, 20 - 1.6f}}},
  };
  for (const Case& c : cases) {
    Shaped s;
    const CaretQuads quads = caret_quads({CaretPlace{3, c.column}, std::nullopt}, row_of(c.right, c.scale), s.shape());
    EXPECT_FALSE(quads.marked) << c.what;
    if (!c.caret) {
      EXPECT_FALSE(quads.caret) << c.what;
      continue;
    }
    ASSERT_TRUE(quads.caret) << c.what;
    EXPECT_FLOAT_EQ(quads.caret->origin.x, c.caret->origin.x) << c.what;
    EXPECT_FLOAT_EQ(quads.caret->origin.y, c.caret->origin.y) << c.what;
    EXPECT_FLOAT_EQ(quads.caret->size.width, c.caret->size.width) << c.what;
    EXPECT_FLOAT_EQ(quads.caret->size.height, c.caret->size.height) << c.what;
  }
}

TEST(CaretPaint, MarkedTextIsUnderlinedAtLeastOnePixelHigh) {
  Shaped s;
  // At zoom 0.4 the underline starts 3 × 0.4 = 1.2 above the row's bottom, and its height of 0.4
  // is raised to 1.
  const CaretQuads quads = caret_quads({std::nullopt, MarkedSpan{3, 1, 3}}, row_of(200, 0.4f), s.shape());
  ASSERT_TRUE(quads.marked);
  EXPECT_FLOAT_EQ(quads.marked->origin.x, 108);
  EXPECT_FLOAT_EQ(quads.marked->origin.y, 50 + 20 - 1.2f);
  EXPECT_FLOAT_EQ(quads.marked->size.width, 16);
  EXPECT_FLOAT_EQ(quads.marked->size.height, 1);
  EXPECT_FALSE(quads.caret);
}

TEST(CaretPaint, OffsetZeroAndEmptyRowsNeedNoShaping) {
  Shaped s;
  EXPECT_EQ(row_x(row_of(200), 0, s.shape()), 100);
  RowDescription empty = row_of(200);
  empty.text = "";
  // The offset lies past the empty text, yet the row's left edge comes back without a call to the
  // callback.
  EXPECT_EQ(row_x(empty, 5, s.shape()), 100);
  EXPECT_EQ(s.shapes, 0);
  // Offset 9 is clamped to 4, no glyph has that index, and the result is 100 + 32. This is the
  // first call that needs the shaped line, so the count becomes 1.
  EXPECT_EQ(row_x(row_of(200), 9, s.shape()), 132);  // past the end: the line's width
  EXPECT_EQ(s.shapes, 1);
}

}  // namespace
}  // namespace korvale_desktop::canvas::node_views
