// The entry points of the nodes a user works inside other than terminals:
// notes, project files and file trees, and portals. Notes and project files
// are edited in place through the document port; a portal's page takes
// presses, the wheel and keys at the page point under the pointer.
#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/portal_input/portal_pointer.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface::nodes {

namespace hit = app_core::canvas::hit;
using model::NodeKind;

bool NodeEntry::note_input(CanvasSurface& s, model::NodeId node, const NodeInput& input, gui::Window&,
                           gui::Cx<CanvasSurface>&) {
  if (const auto* press = std::get_if<NodePress>(&input)) {
    const auto& camera = s.document()->controller().camera;
    if (s.ports().edit)
      s.ports().edit->press_node(node, press->click_count, press->shift,
                                 camera.to_canvas({press->point.x, press->point.y}));
    sync_edit(s.ports().edit.get());
    return in_place_edit == node;
  }
  return false;
}

bool NodeEntry::file_input(CanvasSurface& s, model::NodeId node, const NodeInput& input, gui::Window& window,
                           gui::Cx<CanvasSurface>& cx) {
  return note_input(s, node, input, window, cx);
}

bool NodeEntry::portal_input(CanvasSurface& s, model::NodeId node, const NodeInput& input, gui::Window&,
                             gui::Cx<CanvasSurface>&) {
  using bridge_wire::portal::PortalOp;
  using bridge_wire::portal::PortalSelector;
  if (const auto* press = std::get_if<NodePress>(&input)) {
    const auto point = portal_point(s, node, press->point);
    if (!point) return false;
    PortalOp::Click click;
    click.target = PortalSelector{PortalSelector::Point{point->x, point->y}};
    return s.portal_op(node, std::move(click));
  }
  const auto& key = std::get<NodeKey>(input);
  auto page_key = portal_pointer::page_key(key.keystroke);
  if (!page_key) return false;
  s.portal_op(node, PortalOp::Key{std::move(*page_key)});
  return true;
}

bool NodeEntry::portal_band_press(CanvasSurface& s, const gui::MouseDownEvent& e, gui::Window& window,
                                  gui::Cx<CanvasSurface>& cx) {
  const auto& doc = s.document()->session().core.document();
  const auto& c = s.document()->controller();
  const hit::Hit h = hit::hit_test(doc, c.camera, std::nullopt, e.position.x, e.position.y);
  const auto* n = std::get_if<hit::Node>(&h);
  if (n == nullptr || !std::holds_alternative<hit::part::Body>(n->part)) return false;
  const model::StoredNode* node = doc.find_node(n->id);
  if (node == nullptr || node->kind != NodeKind::Portal) return false;
  const app_core::Point corner = c.camera.to_screen({node->x, node->y});
  const float z = c.camera.zoom;
  const float y = e.position.y - corner.y;
  if (y < portal_pointer::kBandTop * z || y >= portal_pointer::kPageTop * z) return false;
  const auto page = portal_page(s, node->id);
  auto op = portal_pointer::band_press((e.position.x - corner.x) / z, page ? page->tabs : 0);
  if (!op) {
    if (e.click_count != 2) return false;
    entered_portal = node->id;
    s.start_address(node->id, window, cx);
    return true;
  }
  entered_portal = node->id;
  s.portal_op(node->id, std::move(*op));
  window.focus(s.canvas_focus);
  cx.notify();
  return true;
}

bool NodeEntry::portal_wheel(CanvasSurface& s, const gui::ScrollWheelEvent& e) {
  if (!entered_portal) return false;
  const auto point = portal_point(s, *entered_portal, e.position);
  if (!point) return false;
  const model::StoredNode* node = s.document()->session().core.document().find_node(*entered_portal);
  const auto page = portal_page(s, *entered_portal);
  const float zoom = s.document()->controller().camera.zoom;
  const float scale = page && node ? static_cast<float>(page->width) / std::max(node->width * zoom, 1.0f) : 1.0f;
  if (auto scroll = portal_pointer::wheel_scroll(e.delta, e.in_lines, scale)) {
    scroll->target =
        bridge_wire::portal::PortalSelector{bridge_wire::portal::PortalSelector::Point{point->x, point->y}};
    s.portal_op(*entered_portal, std::move(*scroll));
  }
  return true;
}

bool NodeEntry::node_text_shown(const CanvasSurface& s) const {
  return paint::level_of_detail(s.document()->controller().camera.zoom) >= 2;
}

bool NodeEntry::press_node_body(CanvasSurface& s, const gui::MouseDownEvent& e, gui::Window& window,
                                gui::Cx<CanvasSurface>& cx) {
  const auto& doc = s.document()->session().core.document();
  const auto& c = s.document()->controller();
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
  std::optional<NodeKind> kind = node ? std::optional(node->kind) : std::nullopt;
  // Too far out to show their text, notes and file nodes take a press as
  // any node does (select, move): an edit there would have no caret in
  // sight, and the canvas's letter keys would be typed into the file.
  const bool text_node = kind == NodeKind::MarkdownNote || kind == NodeKind::ProjectFile || kind == NodeKind::FileTree;
  if (text_node && !node_text_shown(s)) {
    node = nullptr;
    kind.reset();
  }
  const NodeInput press = NodePress{e.click_count, e.modifiers.shift, e.position};
  // Every press rewrites what is entered: the node pressed, or none.
  entered_portal = kind == NodeKind::Portal ? std::optional(node->id) : std::nullopt;
  const bool file = kind == NodeKind::FileTree || kind == NodeKind::ProjectFile;
  entered_file = file ? std::optional(node->id) : std::nullopt;
  bool editing = false;
  if (kind == NodeKind::Portal) {
    portal_input(s, node->id, press, window, cx);
  } else if (file) {
    editing = file_input(s, node->id, press, window, cx);
  } else if (kind == NodeKind::MarkdownNote && e.button == gui::MouseButton::Left) {
    editing = note_input(s, node->id, press, window, cx);
  }
  // A press anywhere else ends the edit under way, saving it.
  if (!file && kind != NodeKind::MarkdownNote) {
    if (s.ports().edit) {
      s.ports().edit->press_node(std::nullopt, e.click_count, e.modifiers.shift,
                                 c.camera.to_canvas({e.position.x, e.position.y}));
    }
  }
  sync_edit(s.ports().edit.get());
  if (!editing) return false;
  // The press belongs to the text: it selects the node and neither moves
  // it nor starts a selection box.
  s.document()->controller().select_only(node->id);
  window.focus(edit_focus);
  cx.notify();
  return true;
}

bool NodeEntry::node_key_down(CanvasSurface& s, const gui::KeyDownEvent& e, gui::Window& window,
                              gui::Cx<CanvasSurface>& cx) {
  const NodeInput key = NodeKey{e.keystroke};
  bool handled = false;
  if (in_place_edit) {
    handled = s.ports().edit && edit_key_down(*s.ports().edit, e, window, s.canvas_focus);
    if (handled) cx.notify();
  } else if (entered_portal && takes_key_directly(e.keystroke)) {
    handled = portal_input(s, *entered_portal, key, window, cx);
  }
  if (handled) window.stop_propagation();
  return handled;
}

std::optional<gui::Bounds> NodeEntry::edit_caret(const CanvasSurface& s) const {
  if (s.painted() == nullptr) return std::nullopt;
  for (const node_views::NodeFrame& n : s.painted()->nodes) {
    if (n.caret && *n.caret) return *n.caret;
  }
  return std::nullopt;
}

std::optional<PortalPage> NodeEntry::portal_page(CanvasSurface& s, model::NodeId node) {
  return s.ports().portals ? s.ports().portals->portal_page(node) : std::nullopt;
}

std::optional<gui::Point> NodeEntry::portal_point(CanvasSurface& s, model::NodeId node, gui::Point at) {
  return s.ports().portals ? s.ports().portals->portal_point(node, at) : std::nullopt;
}

}  // namespace korvale_desktop::canvas::surface::nodes
