// Entering and leaving nodes, and stepping between them in reading order.
#include <algorithm>
#include <utility>

#include "app_core/canvas/canvas_order.h"
#include "app_core/canvas/keyboard_steps.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface {

using model::NodeId;
using model::NodeKind;

void CanvasSurface::focus_node(NodeId id, gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const model::StoredNode* node = document_->session().core.document().find_node(id);
  if (node == nullptr) return;
  auto& c = document_->controller();
  c.camera.focus({node->x, node->y, node->width, node->height}, c.viewport_size.width, c.viewport_size.height);
  c.camera_moved = true;
  c.select_only(id);  // the selected connection goes too
  // The terminal port clears the node's bell when it takes the keys.
  if (node->kind == NodeKind::Terminal) {
    focus_terminal(id, window, cx);
    return;
  }
  cx.notify();
}

std::vector<NodeId> CanvasSurface::node_ids() const {
  std::vector<NodeId> ids;
  for (const model::StoredNode& node : document_->session().core.document().nodes) ids.push_back(node.id);
  std::ranges::sort(ids);
  return ids;
}

// Only one new node, and a terminal: a stamped arrangement or a paste of
// several nodes enters none of them.
void CanvasSurface::note_added(const std::vector<NodeId>& before) {
  std::optional<NodeId> terminal;
  std::optional<NodeId> last;
  size_t added = 0;
  for (const model::StoredNode& node : document_->session().core.document().nodes) {
    if (std::ranges::binary_search(before, node.id)) continue;
    ++added;
    last = node.id;
    if (node.kind == NodeKind::Terminal) terminal = node.id;
  }
  if (added == 1 && terminal) added_terminal = terminal;
  if (added == 1) added_node = last;
}

void CanvasSurface::enter_added(gui::Window& window) {
  // The camera follows a new node that landed partly out of sight.
  if (const auto shown = std::exchange(added_node, std::nullopt)) {
    if (const model::StoredNode* node = document_->session().core.document().find_node(*shown)) {
      auto& c = document_->controller();
      if (c.viewport_size.width > 0 && c.viewport_size.height > 0 &&
          c.camera.reveal({node->x, node->y, node->width, node->height}, c.viewport_size.width,
                          c.viewport_size.height)) {
        c.camera_moved = true;
      }
    }
  }
  const auto id = std::exchange(added_terminal, std::nullopt);
  if (!id || document_->session().core.document().find_node(*id) == nullptr) return;
  // Whatever the gesture did with the keyboard, the new node takes it.
  entered_portal.reset();
  if (focused_terminal != id) {
    focused_terminal = id;
    marked_text.reset();
    terminals_->focused(id);
  }
  window.focus(input_focus);
}

void CanvasSurface::enter_node(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  const auto& sel = document_->controller().selection;
  if (sel.size() != 1) return;
  const model::StoredNode* node = document_->session().core.document().find_node(*sel.begin());
  if (node == nullptr) return;
  const bool text_node =
      node->kind == NodeKind::MarkdownNote || node->kind == NodeKind::ProjectFile || node->kind == NodeKind::FileTree;
  if (text_node && !node_text_shown()) {
    // Too far out to show its text: the camera comes close enough first,
    // so the edit has its caret in sight.
    auto& c = document_->controller();
    c.camera.focus({node->x, node->y, node->width, node->height}, c.viewport_size.width, c.viewport_size.height);
    c.camera_moved = true;
  }
  switch (node->kind) {
    case NodeKind::Terminal:
      focus_node(node->id, window, cx);
      return;
    case NodeKind::Label:
    case NodeKind::TextBlock:
      // Their title is their words.
      start_words(node->id, cx);
      return;
    case NodeKind::MarkdownNote:
      // A note's text is edited in place; where it cannot be, its title.
      if (ports_.edit && ports_.edit->enter_edit(node->id)) {
        sync_edit();
        window.focus(edit_focus);
        cx.notify();
        return;
      }
      start_rename(node->id, window, cx);
      return;
    case NodeKind::Rectangle:
    case NodeKind::Stroke:
      start_rename(node->id, window, cx);
      return;
    case NodeKind::ProjectFile:
    case NodeKind::FileTree:
      // A project file's text is edited in place; a file tree, or a file
      // that cannot be edited, is entered: its rows take the wheel.
      entered_file = node->id;
      if (ports_.edit && ports_.edit->enter_edit(node->id)) {
        sync_edit();
        window.focus(edit_focus);
      }
      cx.notify();
      return;
    case NodeKind::Portal:
      // Its page takes the keys and the wheel from now on.
      entered_portal = node->id;
      window.focus(input_focus);
      cx.notify();
      return;
  }
}

void CanvasSurface::leave_node(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  // An in-place edit ends saved, its node the only one selected.
  if (in_place_edit) {
    if (ports_.edit) ports_.edit->leave_edit();
    sync_edit();
    window.focus(canvas_focus);
    cx.notify();
    return;
  }
  auto& c = document_->controller();
  if (focused_terminal) {
    c.select_only(*focused_terminal);
  }
  if (entered_portal) {
    c.select_only(*entered_portal);
    entered_portal.reset();
  }
  focus_terminal(std::nullopt, window, cx);
}

void CanvasSurface::select_step(bool forward, gui::Cx<CanvasSurface>& cx) {
  auto& c = document_->controller();
  const auto& doc = document_->session().core.document();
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

}  // namespace korvale_desktop::canvas::surface
