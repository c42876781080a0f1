// The canvas's nodes for assistive technology: the canvas is painted as
// one surface, so each node is reported below it, in reading order, with
// its label, where it is on screen and whether it is selected. The window
// makes each child's id from the canvas element's id and the node id, so a
// node keeps its id from frame to frame wherever it moves.
#include "app_core/canvas/canvas_order.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface {

namespace ctl = app_core::canvas::controller;

std::vector<gui::AccessChild> CanvasSurface::access_entries() const {
  const auto& doc = document_->session().core.document();
  const auto& c = document_->controller();
  std::vector<gui::AccessChild> out;
  for (model::NodeId id : app_core::canvas::order::reading_order(doc)) {
    const model::StoredNode* node = doc.find_node(id);
    if (node == nullptr) continue;
    gui::AccessChild child;
    child.node_id = id.value;
    child.info.role = gui::Role::Group;
    child.info.name = node->title.empty() ? std::string(ctl::kind_label(node->kind)) : node->title;
    // An unselected node carries no selected state at all.
    if (c.selection.contains(id)) child.info.selected = true;
    const app_core::Point at = c.camera.to_screen({node->x, node->y});
    child.x = at.x;
    child.y = at.y;
    child.width = node->width * c.camera.zoom;
    child.height = node->height * c.camera.zoom;
    out.push_back(std::move(child));
  }
  return out;
}

}  // namespace korvale_desktop::canvas::surface
