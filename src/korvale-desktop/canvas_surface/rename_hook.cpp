// Filled by the rename work: the in-place title editor. Until it is here a
// label's or text block's words are edited in place, which is what "Edit
// text" asks for; other kinds start nothing.
#include "korvale-desktop/canvas_surface/surface.h"

namespace korvale_desktop::canvas_surface {

void CanvasSurface::start_rename(model::NodeId node, gui::Cx<CanvasSurface>& cx) {
  const model::StoredNode* n = document_->session().core.document().find_node(node);
  if (n == nullptr || n->locked) return;
  if (n->kind == model::NodeKind::Label || n->kind == model::NodeKind::TextBlock) start_words(node, cx);
}

}  // namespace korvale_desktop::canvas_surface
