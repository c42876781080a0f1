/*
 * Turns text offsets on one row into rectangles and paints them. The geometry is worked out
 * without a window: selection_bands() and caret_quads() ask a ShapeRow callback for the shaped
 * line, and only when an offset needs it. The two paint functions supply a callback that shapes
 * through the window, then paint the rectangles they get back.
 */
#include "korvale-desktop/canvas/paint/frame/caret_paint.h"

#include <algorithm>
#include <memory>

#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "platform/gui/window.h"
#include "ui_kit/color.h"

namespace korvale_desktop::canvas::node_views {

float offset_x(const gui::ShapedLine& line, std::size_t offset) {
  // Glyph indexes are byte offsets, so an offset inside a multi-byte character gives the x of the
  // next glyph. The search relies on glyphs being in rising index order.
  const std::size_t at = std::min(offset, line.text.size());
  for (const gui::ShapedGlyph& g : line.glyphs) {
    if (g.index >= at) return g.x;
  }
  return line.width;
}

float row_x(const RowDescription& row, std::size_t offset, const ShapeRow& shape) {
  if (offset == 0 || row.text.empty()) return row.left;
  return row.left + offset_x(shape(), offset);
}

std::vector<gui::Bounds> selection_bands(const std::vector<SelectionSpan>& spans, const RowDescription& row,
                                         const ShapeRow& shape) {
  std::vector<gui::Bounds> out;
  for (const SelectionSpan& span : spans) {
    if (span.row != row.row) continue;
    const float x0 = row_x(row, span.start, shape);
    float x1 = row_x(row, span.end, shape);
    if (span.past_end) x1 += 0.6f * row.font_size;  // room for the selected line break
    // Drops empty spans and those starting at or past the right edge, so the width below is above
    // zero even after the cut at row.right.
    if (x1 <= x0 || x0 >= row.right) continue;
    out.push_back({{x0, row.top + row.scale}, {std::min(x1, row.right) - x0, row.line_height - 2 * row.scale}});
  }
  return out;
}

CaretQuads caret_quads(const CaretState& state, const RowDescription& row, const ShapeRow& shape) {
  CaretQuads out;
  if (state.marked && state.marked->row == row.row) {
    const float x0 = row_x(row, state.marked->start, shape);
    const float x1 = row_x(row, state.marked->end, shape);
    // The minimums keep the underline visible when the marked text is empty or the zoom is small.
    out.marked = gui::Bounds{{x0, row.top + row.line_height - 3 * row.scale},
                             {std::max(x1 - x0, row.scale), std::max(row.scale, 1.0f)}};
  }
  if (state.caret && state.caret->row == row.row) {
    const float cx = row_x(row, state.caret->column, shape);
    // A caret past the text area's edge is not drawn.
    if (row.right + 2 * row.scale > cx) {
      out.caret = gui::Bounds{{cx, row.top + 2 * row.scale},
                              {std::max(1.5f * row.scale, 1.0f), row.line_height - 4 * row.scale}};
    }
  }
  return out;
}

namespace {

// Shapes the row's text once, on first need.
ShapeRow shaper(const RowDescription& row, gui::Window& window) {
  // std::function may copy the callback, so the copies share this cell and the row is shaped once
  // at most. The callback holds a view of the text and a reference to the window, and must not
  // outlive either.
  auto line = std::make_shared<std::shared_ptr<const gui::ShapedLine>>();
  return [line, text = row.text, size = row.font_size, &window]() -> const gui::ShapedLine& {
    if (!*line) *line = paint::mono_line(text, window, size);
    return **line;
  };
}

}  // namespace

void paint_selection(const std::vector<SelectionSpan>& spans, const RowDescription& row, ui_tokens::Color color,
                     gui::Window& window) {
  const gui::Hsla fill = ui_kit::color(color);
  for (const gui::Bounds& band : selection_bands(spans, row, shaper(row, window))) {
    window.paint_quad(paint::quad(band, fill.fade(0.28f)));
  }
}

void paint_caret(const CaretState& state, const RowDescription& row, ui_tokens::Color marked_color,
                 ui_tokens::Color caret_color, gui::Window& window) {
  const CaretQuads quads = caret_quads(state, row, shaper(row, window));
  // The underline goes first, so the caret is painted over it where they meet.
  if (quads.marked) window.paint_quad(paint::quad(*quads.marked, ui_kit::color(marked_color)));
  if (quads.caret) window.paint_quad(paint::quad(*quads.caret, ui_kit::color(caret_color)));
}

}  // namespace korvale_desktop::canvas::node_views
