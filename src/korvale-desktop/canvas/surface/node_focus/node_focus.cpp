// Entering and leaving nodes, and stepping between them in reading order.
#include <algorithm>
#include <utility>

#include "app_core/canvas/canvas_order.h"
#include "app_core/canvas/keyboard_steps.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface::node_focus {

using model::NodeId;
using model::NodeKind;

void NodeFocus::focus_node(CanvasSurface& s, NodeId id, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const model::StoredNode* node = s.document()->session().core.document().find_node(id);
  if (node == nullptr) return;
  auto& c = s.document()->controller();
  c.camera.focus({node->x, node->y, node->width, node->height}, c.viewport_size.width, c.viewport_size.height);
  c.camera_moved = true;
  c.select_only(id);  // the selected connection goes too
  // The terminal port clears the node's bell when it takes the keys.
  if (node->kind == NodeKind::Terminal) {
    s.focus_terminal(id, window, cx);
    return;
  }
  cx.notify();
}

std::vector<NodeId> NodeFocus::node_ids(CanvasSurface& s) const {
  std::vector<NodeId> ids;
  for (const model::StoredNode& node : s.document()->session().core.document().nodes) ids.push_back(node.id);
  std::ranges::sort(ids);
  return ids;
}

// Only one new node, and a terminal: a stamped arrangement or a paste of
// several nodes enters none of them.
void NodeFocus::note_added(CanvasSurface& s, const std::vector<NodeId>& before) {
  std::optional<NodeId> terminal;
  std::optional<NodeId> last;
  size_t added = 0;
  for (const model::StoredNode& node : s.document()->session().core.document().nodes) {
    if (std::ranges::binary_search(before, node.id)) continue;
    ++added;
    last = node.id;
    if (node.kind == NodeKind::Terminal) terminal = node.id;
  }
  if (added == 1 && terminal) added_terminal = terminal;
  if (added == 1) added_node = last;
}

void NodeFocus::enter_added(CanvasSurface& s, gui::Window& window) {
  // The camera follows a new node that landed partly out of sight.
  if (const auto shown = std::exchange(added_node, std::nullopt)) {
    if (const model::StoredNode* node = s.document()->session().core.document().find_node(*shown)) {
      auto& c = s.document()->controller();
      if (c.viewport_size.width > 0 && c.viewport_size.height > 0 &&
          c.camera.reveal({node->x, node->y, node->width, node->height}, c.viewport_size.width,
                          c.viewport_size.height)) {
        c.camera_moved = true;
      }
    }
  }
  const auto id = std::exchange(added_terminal, std::nullopt);
  if (!id || s.document()->session().core.document().find_node(*id) == nullptr) return;
  // Whatever the gesture did with the keyboard, the new node takes it.
  s.nodes().entered_portal.reset();
  if (s.focused_terminal != id) {
    s.focused_terminal = id;
    s.marked_text.reset();
    s.terminals()->focused(id);
  }
  window.focus(s.input_focus);
}

void NodeFocus::enter_node(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const auto& sel = s.document()->controller().selection;
  if (sel.size() != 1) return;
  const model::StoredNode* node = s.document()->session().core.document().find_node(*sel.begin());
  if (node == nullptr) return;
  const bool text_node =
      node->kind == NodeKind::MarkdownNote || node->kind == NodeKind::ProjectFile || node->kind == NodeKind::FileTree;
  if (text_node && !s.nodes().node_text_shown()) {
    // Too far out to show its text: the camera comes close enough first,
    // so the edit has its caret in sight.
    auto& c = s.document()->controller();
    c.camera.focus({node->x, node->y, node->width, node->height}, c.viewport_size.width, c.viewport_size.height);
    c.camera_moved = true;
  }
  switch (node->kind) {
    case NodeKind::Terminal:
      focus_node(s, node->id, window, cx);
      return;
    case NodeKind::Label:
    case NodeKind::TextBlock:
      // Their title is their words.
      s.words().start(s, node->id, cx);
      return;
    case NodeKind::MarkdownNote:
      // A note's text is edited in place; where it cannot be, its title.
      if (s.ports().edit && s.ports().edit->enter_edit(node->id)) {
        s.nodes().sync_edit(s.ports().edit.get());
        window.focus(s.nodes().edit_focus);
        cx.notify();
        return;
      }
      s.rename().start(s, node->id, window, cx);
      return;
    case NodeKind::Rectangle:
    case NodeKind::Stroke:
      s.rename().start(s, node->id, window, cx);
      return;
    case NodeKind::ProjectFile:
    case NodeKind::FileTree:
      // A project file's text is edited in place; a file tree, or a file
      // that cannot be edited, is entered: its rows take the wheel.
      s.nodes().entered_file = node->id;
      if (s.ports().edit && s.ports().edit->enter_edit(node->id)) {
        s.nodes().sync_edit(s.ports().edit.get());
        window.focus(s.nodes().edit_focus);
      }
      cx.notify();
      return;
    case NodeKind::Portal:
      // Its page takes the keys and the wheel from now on.
      s.nodes().entered_portal = node->id;
      window.focus(s.input_focus);
      cx.notify();
      return;
  }
}

void NodeFocus::leave_node(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // An in-place edit ends saved, its node the only one selected.
  if (s.nodes().in_place_edit) {
    if (s.ports().edit) s.ports().edit->leave_edit();
    s.nodes().sync_edit(s.ports().edit.get());
    window.focus(s.canvas_focus);
    cx.notify();
    return;
  }
  auto& c = s.document()->controller();
  if (s.focused_terminal) {
    c.select_only(*s.focused_terminal);
  }
  if (s.nodes().entered_portal) {
    c.select_only(*s.nodes().entered_portal);
    s.nodes().entered_portal.reset();
  }
  s.focus_terminal(std::nullopt, window, cx);
}

void NodeFocus::select_step(CanvasSurface& s, bool forward, gui::Cx<CanvasSurface>& cx) {
  auto& c = s.document()->controller();
  const auto& doc = s.document()->session().core.document();
  const auto order = app_core::canvas::order::reading_order(doc);
  const auto target = app_core::canvas::steps::step_target(order, c.selection, forward);
  if (!target) return;
  if (const model::StoredNode* node = doc.find_node(*target)) {
    if (app_core::canvas::steps::bring_into_view(c.camera, c.viewport_size,
                                                 {node->x, node->y, node->width, node->height})) {
      c.camera_moved = true;
    }
  }
  c.select_only(*target);
  cx.notify();
}

}  // namespace korvale_desktop::canvas::surface::node_focus
