// Builds the paint frame of one canvas from the document, the controller
// and what the canvas view knows of its terminals: live rectangles of nodes
// being moved or resized, titles, kind colours and icons, terminal frames,
// wires, groups, tool feedback and the cursor.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas_paint/frame.h"
#include "model/workspace_document.h"

namespace korvale_desktop::canvas_paint {

struct FrameInputs {
  const model::WorkspaceDocument& document;
  const app_core::canvas::controller::CanvasController& controller;
  ui_tokens::Palette palette;
  // The terminal part of a terminal node (snapshot, status, attention,
  // bell); `focused` is set by the builder.
  std::function<node_views::TermFrame(const model::StoredNode&)> terminal;
  std::optional<model::NodeId> focused_terminal;
  float cell_width = app_core::terminal_grid::kCellWidth;
  app_core::Point last_origin;
  bool has_origin = false;
  std::optional<gui::Bounds> composition_rect;
  std::optional<std::string> marked_text;
};

Frame build_frame(const FrameInputs& in);

// One node's frame (the common part and, for terminals, the terminal part).
node_views::NodeFrame node_frame(const FrameInputs& in, const model::StoredNode& node);

// "1 task held", "{} tasks held"; none for 0.
std::optional<std::string> held_label(size_t held);

}  // namespace korvale_desktop::canvas_paint
