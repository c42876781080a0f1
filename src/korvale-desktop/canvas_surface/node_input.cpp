// The entry points of the nodes a user works inside other than terminals:
// notes, project files and file trees, and portals. Their editors, listings
// and pages are not built yet, so each takes its input and leaves it
// unhandled; the press then goes on to the canvas controller (selecting,
// moving) as before, and a key to the canvas.
#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas_surface/surface.h"

namespace korvale_desktop::canvas_surface {

namespace hit = app_core::canvas::hit;
using model::NodeKind;

bool CanvasSurface::note_input(model::NodeId, const NodeInput&, gui::Window&, gui::Cx<CanvasSurface>&) {
  return false;
}

bool CanvasSurface::file_input(model::NodeId, const NodeInput&, gui::Window&, gui::Cx<CanvasSurface>&) {
  return false;
}

bool CanvasSurface::portal_input(model::NodeId, const NodeInput&, gui::Window&, gui::Cx<CanvasSurface>&) {
  return false;
}

void CanvasSurface::press_node_body(const gui::MouseDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const auto& doc = document_->session().core.document();
  const auto& c = document_->controller();
  std::optional<model::NodeId> hovered;
  if (const auto* n = std::get_if<hit::Node>(&c.hover)) {
    hovered = n->id;
  } else if (c.selection.size() == 1) {
    hovered = *c.selection.begin();
  }
  const hit::Hit h = hit::hit_test(doc, c.camera, hovered, e.position.x, e.position.y);
  const model::StoredNode* node = nullptr;
  if (const auto* n = std::get_if<hit::Node>(&h); n != nullptr && std::holds_alternative<hit::part::Body>(n->part)) {
    node = doc.find_node(n->id);
  }
  const std::optional<NodeKind> kind = node ? std::optional(node->kind) : std::nullopt;
  const NodeInput press = NodePress{e.click_count, e.modifiers.shift, e.position};
  // Every press rewrites what is entered: the node pressed, or none.
  entered_portal = kind == NodeKind::Portal ? std::optional(node->id) : std::nullopt;
  in_place_edit.reset();
  const bool file = kind == NodeKind::FileTree || kind == NodeKind::ProjectFile;
  entered_file = file ? std::optional(node->id) : std::nullopt;
  if (kind == NodeKind::Portal) {
    portal_input(node->id, press, window, cx);
  } else if (file) {
    file_input(node->id, press, window, cx);
  } else if (kind == NodeKind::MarkdownNote) {
    note_input(node->id, press, window, cx);
  }
}

bool CanvasSurface::node_key_down(const gui::KeyDownEvent& e, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const NodeInput key = NodeKey{e.keystroke};
  bool handled = false;
  if (in_place_edit) {
    const model::StoredNode* node = document_->session().core.document().find_node(*in_place_edit);
    if (node != nullptr && node->kind == NodeKind::MarkdownNote) {
      handled = note_input(node->id, key, window, cx);
    } else if (node != nullptr) {
      handled = file_input(node->id, key, window, cx);
    }
  } else if (entered_portal && takes_key_directly(e.keystroke)) {
    handled = portal_input(*entered_portal, key, window, cx);
  }
  if (handled) window.stop_propagation();
  return handled;
}

}  // namespace korvale_desktop::canvas_surface
