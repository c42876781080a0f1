// Files dropped from the desktop onto the canvas: one entry point. A drop on
// a terminal gives it the keyboard first, as sharing with it would; sharing
// the files themselves needs the canvas's shared-files store, which this
// build has not, so the drop says so and nothing is copied.
#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas_surface/surface.h"

namespace korvale_desktop::canvas_surface {

void CanvasSurface::files_dropped(const std::vector<std::string>& paths, gui::Point at, gui::Window& window,
                                  gui::Cx<CanvasSurface>& cx) {
  if (paths.empty()) return;
  namespace hit = app_core::canvas::hit;
  const auto& doc = document_->session().core.document();
  const hit::Hit h = hit::hit_test(doc, document_->controller().camera, std::nullopt, at.x, at.y);
  if (const auto* n = std::get_if<hit::Node>(&h)) {
    const model::StoredNode* node = doc.find_node(n->id);
    if (node != nullptr && node->kind == model::NodeKind::Terminal) focus_terminal(node->id, window, cx);
  }
  notice = std::string(kFilesNotDroppable);
  cx.notify();
}

}  // namespace korvale_desktop::canvas_surface
