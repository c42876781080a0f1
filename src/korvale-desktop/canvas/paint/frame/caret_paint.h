// The selection bands and the caret of a text edited in place on the
// canvas (notes and project files), painted row by row. Positions are
// measured on the row's text shaped as one monospace line, the way the
// painters draw it, so the bands and the caret meet the glyphs.
//
//   node_views::RowDescription row{text, i, left, top, 20 * z, 13 * z, right, z};
//   node_views::paint_selection(spans, row, palette.accent, window);
//   node_views::paint_caret(caret_state, row, palette.text, palette.accent, window);
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gui/geometry.h"
#include "platform/gui/text_system.h"
#include "ui_tokens/color.h"

namespace gui {
class Window;
}

namespace korvale_desktop::canvas::node_views {

// One painted row, in window pixels.
struct RowDescription {
  std::string_view text;  // as painted (tabs already expanded)
  std::size_t row = 0;
  float left = 0;  // x of the text's left edge
  float top = 0;
  float line_height = 0;
  float font_size = 0;
  float right = 0;  // nothing is drawn from here on
  float scale = 1;  // the canvas zoom
};

struct CaretPlace {
  std::size_t row = 0;
  std::size_t column = 0;  // a byte offset into the row's text
};
struct MarkedSpan {
  std::size_t row = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};
// Where the caret and the input method's marked text are.
struct CaretState {
  std::optional<CaretPlace> caret;
  std::optional<MarkedSpan> marked;
};

// A selected span of one row; `past_end`: the selection goes on past the
// row's end, so its line break is selected too.
struct SelectionSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t row = 0;
  bool past_end = false;
};

// The x of a byte offset from the line's start: the first glyph at or past
// the offset (clamped to the text), or the line's width when none is.
float offset_x(const gui::ShapedLine& line, std::size_t offset);

// The row's x of a byte offset, given how to shape the row's text. An
// offset of 0 and an empty row need no shaping.
using ShapeRow = std::function<const gui::ShapedLine&()>;
float row_x(const RowDescription& row, std::size_t offset, const ShapeRow& shape);

// The bands of the spans on this row, in span order.
std::vector<gui::Bounds> selection_bands(const std::vector<SelectionSpan>& spans, const RowDescription& row,
                                         const ShapeRow& shape);
struct CaretQuads {
  std::optional<gui::Bounds> marked;  // the underline of the marked text
  std::optional<gui::Bounds> caret;
};
CaretQuads caret_quads(const CaretState& state, const RowDescription& row, const ShapeRow& shape);

// Paints the row's bands in `color` (0xRRGGBBAA) at 0.28 of its alpha.
void paint_selection(const std::vector<SelectionSpan>& spans, const RowDescription& row, ui_tokens::Color color,
                     gui::Window& window);
// Paints the marked-text underline and the caret, each in its colour.
void paint_caret(const CaretState& state, const RowDescription& row, ui_tokens::Color marked_color,
                 ui_tokens::Color caret_color, gui::Window& window);

}  // namespace korvale_desktop::canvas::node_views
