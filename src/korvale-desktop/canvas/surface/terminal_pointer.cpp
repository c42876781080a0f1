// The canvas surface's terminal text operations: where a terminal's grid
// lies, selecting in it and finding the link under the pointer.
#include "korvale-desktop/canvas/surface/surface.h"
#include "term/links.h"

namespace korvale_desktop::canvas::surface {

// Worked out anew on each call from the stored node and the controller's current preview and
// camera, so nothing has to be refreshed after a pan or resize. Empty when the document has no
// such node.
std::optional<TerminalGeometry> CanvasSurface::terminal_geometry(model::NodeId node) {
  const model::StoredNode* n = document_->session().core.document().find_node(node);
  if (n == nullptr) return std::nullopt;
  const auto& c = document_->controller();
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  return surface::terminal_geometry(c.preview_rect(node, {n->x, n->y, n->width, n->height}), c.camera,
                                           cell_width_);
}

void CanvasSurface::select_in_terminal(model::NodeId node, SelectMode mode, gui::Point point) {
  const auto geometry = terminal_geometry(node);
  if (!geometry) return;
  terminals_->select(node, mode,
                     cell_at(*geometry, document_->controller().camera.zoom, cell_width_, {point.x, point.y}));
}

// Empty when the node is gone, its terminal has no snapshot, or no link is found at the cell.
std::optional<std::string> CanvasSurface::link_at(model::NodeId node, gui::Point point) {
  const auto geometry = terminal_geometry(node);
  const model::StoredNode* n = document_->session().core.document().find_node(node);
  if (!geometry || n == nullptr) return std::nullopt;
  const node_views::TermFrame frame = terminals_->frame(*n);
  if (!frame.snapshot) return std::nullopt;
  // Only row and column matter here; the half of the cell is ignored.
  const GridCell cell = cell_at(*geometry, document_->controller().camera.zoom, cell_width_, {point.x, point.y});
  return term::links::link_at(*frame.snapshot, cell.row, cell.column);
}

}  // namespace korvale_desktop::canvas::surface
