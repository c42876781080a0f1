// The painters of the drawing kinds: shapes (rectangle, stroke) and text
// (label, text block). Both keep no state and draw no card around them.
#include <algorithm>
#include <cmath>

#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "korvale-desktop/canvas/paint/node_view.h"
#include "platform/gui/scene.h"
#include "platform/gui/window.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::node_views {

void ShapeView::paint_body(const NodePaint& p, gui::Window& w) const {
  // One colour serves both parts, faint for the fill and stronger for the edge, so a custom colour
  // changes them together.
  const gui::Hsla c = ui_kit::color(p.node_frame.custom_color.value_or(p.palette.neutral_subtle_on));
  // The edge stays one pixel whatever the zoom, so small shapes keep a
  // crisp outline.
  w.paint_quad(paint::bordered(p.bounds, c.fade(0.12f), 1, c.fade(0.7f),
                                      gui::Corners::all(shape_radius(p.zoom))));
}

// The same formula as the card's corners in paint_node, with the same floor of two pixels.
float shape_radius(float zoom) { return std::max(ui_tokens::radii().frame * zoom, 2.0f); }

unsigned text_row_budget(float height, float zoom, float row_height) {
  // Written as a negation so that NaN is caught along with zero and negative heights, before the
  // division.
  if (!(row_height > 0)) return 1;
  const float rows = std::floor((height - 4 * zoom) / row_height);
  // At zoom 1, a height of 100 with rows of 18 gives 96 / 18, so five. A node too low for one row
  // still gets one, and the upper bound keeps the conversion to unsigned in range.
  return rows < 1 ? 1u : static_cast<unsigned>(std::min(rows, 1.0e6f));
}

// The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line, while blank lines in between are kept.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

paint::TextLook text_look(const NodeFrame& f, const ui_tokens::Palette& palette, float zoom) {
  const bool label = f.kind == model::NodeKind::Label;
  return {paint::sans_family(), ui_kit::color(f.custom_color.value_or(palette.text)), (label ? 16.0f : 13.0f) * zoom,
          label ? 600.0f : 400.0f, 1.4f};
}

void TextView::paint_body(const NodePaint& p, gui::Window& w) const {
  const NodeFrame& f = p.node_frame;
  const std::string_view text = f.text ? std::string_view(*f.text) : std::string_view(f.title);
  const float z = p.zoom;
  const paint::TextLook look = text_look(f, p.palette, z);
  // The factor must equal the line height set in text_look, or the budget and the line positions
  // would drift from the text drawn.
  const float row = paint::nearest(1.4f * look.size);
  const unsigned budget = text_row_budget(p.bounds.size.height, z, row);
  const float left = p.bounds.origin.x + 4 * z;
  const float top = p.bounds.origin.y + 4 * z;
  const float width = p.bounds.size.width - 8 * z;
  unsigned used = 0;
  for (std::string_view line : text_lines(text)) {
    if (used >= budget) break;
    // Wrapped lines draw on one shared budget: the rows a line used move the next one down and
    // shrink what it may take.
    used += paint::paint_wrapped(line, budget - used, look, w, left, top + static_cast<float>(used) * row, width);
  }
}

}  // namespace korvale_desktop::canvas::node_views
