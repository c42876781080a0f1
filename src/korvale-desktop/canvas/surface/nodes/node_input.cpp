// The entry points of the nodes a user works inside other than terminals:
// notes, project files and file trees, and portals. Notes and project files
// are edited in place through the edit port; a portal's page takes presses,
// the wheel and keys at the page point under the pointer.
#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/surface/nodes/direct_keys.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/portal_input/portal_pointer.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/edit_port.h"

namespace korvale_desktop::canvas::surface::nodes {

namespace hit = app_core::canvas::hit;
using model::NodeKind;

bool NodeEntry::note_input(model::NodeId node, const NodeInput& input) {
  if (const auto* press = std::get_if<NodePress>(&input)) {
    const auto& camera = document_->controller().camera;
    if (edit_)
      edit_->press_node(node, press->click_count, press->shift, camera.to_canvas({press->point.x, press->point.y}));
    sync_edit(edit_.get());
    return in_place_edit == node;
  }
  return false;
}

bool NodeEntry::file_input(model::NodeId node, const NodeInput& input) { return note_input(node, input); }

bool NodeEntry::portal_input(model::NodeId node, const NodeInput& input) {
  using bridge_wire::portal::PortalOp;
  using bridge_wire::portal::PortalSelector;
  if (const auto* press = std::get_if<NodePress>(&input)) {
    const auto point = portal_point(node, press->point);
    if (!point) return false;
    PortalOp::Click click;
    click.target = PortalSelector{PortalSelector::Point{point->x, point->y}};
    return portal_op(node, std::move(click));
  }
  const auto& key = std::get<NodeKey>(input);
  auto page_key = portal_pointer::page_key(key.keystroke);
  if (!page_key) return false;
  portal_op(node, PortalOp::Key{std::move(*page_key)});
  return true;
}

std::optional<BandPress> NodeEntry::portal_band_press(const gui::MouseDownEvent& e, gui::Window& window) {
  const auto& doc = document_->session().core.document();
  const auto& c = document_->controller();
  const hit::Hit h = hit::hit_test(doc, c.camera, std::nullopt, e.position.x, e.position.y);
  const auto* n = std::get_if<hit::Node>(&h);
  if (n == nullptr || !std::holds_alternative<hit::part::Body>(n->part)) return std::nullopt;
  const model::StoredNode* node = doc.find_node(n->id);
  if (node == nullptr || node->kind != NodeKind::Portal) return std::nullopt;
  const app_core::Point corner = c.camera.to_screen({node->x, node->y});
  const float z = c.camera.zoom;
  const float y = e.position.y - corner.y;
  if (y < portal_pointer::kBandTop * z || y >= portal_pointer::kPageTop * z) return std::nullopt;
  const auto page = portal_page(node->id);
  auto op = portal_pointer::band_press((e.position.x - corner.x) / z, page ? page->tabs : 0);
  if (!op) {
    if (e.click_count != 2) return std::nullopt;
    entered_portal = node->id;
    return AddressAsked{node->id};
  }
  entered_portal = node->id;
  portal_op(node->id, std::move(*op));
  window.focus(canvas_focus);
  return BandRan{};
}

bool NodeEntry::portal_wheel(const gui::ScrollWheelEvent& e) {
  if (!entered_portal) return false;
  const auto point = portal_point(*entered_portal, e.position);
  if (!point) return false;
  const model::StoredNode* node = document_->session().core.document().find_node(*entered_portal);
  const auto page = portal_page(*entered_portal);
  const float zoom = document_->controller().camera.zoom;
  const float scale = page && node ? static_cast<float>(page->width) / std::max(node->width * zoom, 1.0f) : 1.0f;
  if (auto scroll = portal_pointer::wheel_scroll(e.delta, e.in_lines, scale)) {
    scroll->target =
        bridge_wire::portal::PortalSelector{bridge_wire::portal::PortalSelector::Point{point->x, point->y}};
    portal_op(*entered_portal, std::move(*scroll));
  }
  return true;
}

bool NodeEntry::node_text_shown() const { return paint::level_of_detail(document_->controller().camera.zoom) >= 2; }

bool NodeEntry::press_node_body(const gui::MouseDownEvent& e, gui::Window& window) {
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
  std::optional<NodeKind> kind = node ? std::optional(node->kind) : std::nullopt;
  // Too far out to show their text, notes and file nodes take a press as
  // any node does (select, move): an edit there would have no caret in
  // sight, and the canvas's letter keys would be typed into the file.
  const bool text_node = kind == NodeKind::MarkdownNote || kind == NodeKind::ProjectFile || kind == NodeKind::FileTree;
  if (text_node && !node_text_shown()) {
    node = nullptr;
    kind.reset();
  }
  // Shift and a press on another node than the one edited or entered adds
  // it to the selection, as on its title bar; in the node already in use,
  // Shift extends what it selects.
  if (node != nullptr && e.modifiers.shift && node->id != in_place_edit && node->id != entered_file &&
      node->id != entered_portal) {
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
    portal_input(node->id, press);
  } else if (file) {
    editing = file_input(node->id, press);
  } else if (kind == NodeKind::MarkdownNote && e.button == gui::MouseButton::Left) {
    editing = note_input(node->id, press);
  }
  // A press anywhere else ends the edit under way, saving it.
  if (!file && kind != NodeKind::MarkdownNote) {
    if (edit_) {
      edit_->press_node(std::nullopt, e.click_count, e.modifiers.shift,
                        c.camera.to_canvas({e.position.x, e.position.y}));
    }
  }
  sync_edit(edit_.get());
  if (!editing) return false;
  // The press belongs to the text: it selects the node and neither moves
  // it nor starts a selection box.
  document_->controller().select_only(node->id);
  window.focus(edit_focus);
  return true;
}

bool NodeEntry::node_key_down(const gui::KeyDownEvent& e, gui::Window& window) {
  const NodeInput key = NodeKey{e.keystroke};
  bool handled = false;
  if (in_place_edit) {
    handled = edit_ && edit_key_down(*edit_, e, window, canvas_focus);
  } else if (entered_portal && takes_key_directly(e.keystroke)) {
    handled = portal_input(*entered_portal, key);
  }
  if (handled) window.stop_propagation();
  return handled;
}

std::optional<gui::Bounds> NodeEntry::edit_caret(const paint::Frame* painted) const {
  if (painted == nullptr) return std::nullopt;
  for (const node_views::NodeFrame& n : painted->nodes) {
    if (n.caret && *n.caret) return *n.caret;
  }
  return std::nullopt;
}

std::optional<PortalPage> NodeEntry::portal_page(model::NodeId node) {
  return portals_ ? portals_->portal_page(node) : std::nullopt;
}

std::optional<gui::Point> NodeEntry::portal_point(model::NodeId node, gui::Point at) {
  return portals_ ? portals_->portal_point(node, at) : std::nullopt;
}

bool NodeEntry::portal_op(model::NodeId node, bridge_wire::portal::PortalOp op) {
  return portals_ && portals_->portal_input(node, std::move(op));
}

}  // namespace korvale_desktop::canvas::surface::nodes
