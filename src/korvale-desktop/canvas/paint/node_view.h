// The painter interface of a node kind and the table that binds kinds to
// painters. The paint pass draws the shared card and header (card.h); a
// painter draws what lies inside. Painters keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "platform/gui/geometry.h"
#include "platform/gui/keystroke.h"

namespace gui {
class Window;
}

namespace korvale_desktop::canvas::node_views {

struct NodePaint {
  const NodeFrame& node_frame;
  const ui_tokens::Palette& palette;
  gui::Bounds bounds;  // window pixels, zoom applied
  float zoom = 1;
  float cell_width = app_core::terminal_grid::kCellWidth;  // one terminal cell at zoom 1
  uint8_t lod = 2;
};

class NodeView {
 public:
  virtual ~NodeView() = default;
  // The paint pass draws card, header and title around the body.
  virtual bool framed() const { return true; }
  // The lowest level of detail at which paint_body is called.
  virtual uint8_t min_lod() const { return 1; }
  // The colour the paint pass fills the body with, inside the card's one
  // pixel edge (the card itself when none).
  virtual std::optional<ui_tokens::Color> body_fill(const NodePaint&) const { return std::nullopt; }
  virtual void paint_body(const NodePaint& p, gui::Window& window) const = 0;
  virtual void paint_overlay(const NodePaint&, gui::Window&) const {}
};

// The screen grid of a terminal: colours, attributes, selection, cursor,
// lost-history banner and status line, in three levels of detail.
class TerminalView final : public NodeView {
 public:
  uint8_t min_lod() const override { return 0; }
  std::optional<ui_tokens::Color> body_fill(const NodePaint& p) const override { return p.palette.terminal; }
  void paint_body(const NodePaint& p, gui::Window& window) const override;
  void paint_overlay(const NodePaint& p, gui::Window& window) const override;
};

// Rectangles and strokes: a box tinted with the node's colour, with a
// one-pixel edge at every zoom. Drawn at every level of detail.
class ShapeView final : public NodeView {
 public:
  bool framed() const override { return false; }
  uint8_t min_lod() const override { return 0; }
  void paint_body(const NodePaint& p, gui::Window& window) const override;
};

// Labels and text blocks: their words (the title when they have none),
// wrapped, and cut at the rows the node has room for.
class TextView final : public NodeView {
 public:
  bool framed() const override { return false; }
  uint8_t min_lod() const override { return 1; }
  void paint_body(const NodePaint& p, gui::Window& window) const override;
};

// A shape's corner: the frame radius at the zoom, never under 2 pixels.
float shape_radius(float zoom);
// The rows a text node may fill: at least one, even in a node shorter than
// a row.
unsigned text_row_budget(float height, float zoom, float row_height);
// The text split at each line feed (a carriage return before it dropped); a
// final line feed starts no further line, and an empty text has none.
std::vector<std::string_view> text_lines(std::string_view text);
// A text node's look: 16 px semibold for labels, 13 px regular for text
// blocks (at zoom 1), in its own colour or the palette's text.
paint::TextLook text_look(const NodeFrame& frame, const ui_tokens::Palette& palette, float zoom);

// The painter of a kind.
const NodeView& view_for(model::NodeKind kind);

// Body rectangle of a framed node: below the header, inside the card's edge.
gui::Bounds body_rect(const gui::Bounds& bounds, float zoom);

}  // namespace korvale_desktop::canvas::node_views
