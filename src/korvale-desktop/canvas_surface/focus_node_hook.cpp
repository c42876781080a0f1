// Filled by the keys work: bringing one node into focus. This stand-in
// selects the node and gives a terminal the keyboard, which is what the
// needs-you rows ask of it.
#include "korvale-desktop/canvas_surface/surface.h"

namespace korvale_desktop::canvas_surface {

void CanvasSurface::focus_node(model::NodeId node, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const model::StoredNode* n = document_->session().core.document().find_node(node);
  if (n == nullptr) return;
  document_->controller().select_only(node);
  focus_terminal(n->kind == model::NodeKind::Terminal ? std::optional(node) : std::nullopt, window, cx);
}

}  // namespace korvale_desktop::canvas_surface
