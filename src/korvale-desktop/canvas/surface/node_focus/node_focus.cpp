// Entering and leaving nodes, and stepping between them in reading order.
#include <algorithm>
#include <utility>

#include "app_core/canvas/canvas_order.h"
#include "app_core/canvas/keyboard_steps.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/edit_port.h"

namespace korvale_desktop::canvas::surface::node_focus {

using model::NodeId;
using model::NodeKind;

std::optional<NodeFocusEvent> NodeFocus::focus_node(NodeId id) {
  const model::StoredNode* node = document_->session().core.document().find_node(id);
  if (node == nullptr) return std::nullopt;
  auto& c = document_->controller();
  c.focus_on({node->x, node->y, node->width, node->height});
  c.select_only(id);  // the selected connection goes too
  // The terminal port clears the node's bell when it takes the keys.
  if (node->kind == NodeKind::Terminal) return EnterTerminal{id};
  return Redraw{};
}

std::vector<NodeId> NodeFocus::node_ids() const {
  std::vector<NodeId> ids;
  for (const model::StoredNode& node : document_->session().core.document().nodes) ids.push_back(node.id);
  std::ranges::sort(ids);
  return ids;
}

// Only one new node, and a terminal: a stamped arrangement or a paste of
// several nodes enters none of them.
void NodeFocus::note_added(const std::vector<NodeId>& before) {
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

std::optional<NodeId> NodeFocus::take_added() {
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
  if (!id || document_->session().core.document().find_node(*id) == nullptr) return std::nullopt;
  return id;
}

std::optional<NodeFocusEvent> NodeFocus::enter_node(bool text_shown) {
  const auto& sel = document_->controller().selection;
  if (sel.size() != 1) return std::nullopt;
  const model::StoredNode* node = document_->session().core.document().find_node(*sel.begin());
  if (node == nullptr) return std::nullopt;
  const bool text_node =
      node->kind == NodeKind::MarkdownNote || node->kind == NodeKind::ProjectFile || node->kind == NodeKind::FileTree;
  if (text_node && !text_shown) {
    // Too far out to show its text: the camera comes close enough first,
    // so the edit has its caret in sight, and all of it above the tool bar.
    document_->controller().focus_on({node->x, node->y, node->width, node->height});
  }
  switch (node->kind) {
    case NodeKind::Terminal:
      return focus_node(node->id);
    case NodeKind::Label:
    case NodeKind::TextBlock:
      // Their title is their words.
      return EditWords{node->id};
    case NodeKind::MarkdownNote:
      // A note's text is edited in place; where it cannot be, its title.
      if (edit_ && edit_->enter_edit(node->id)) return EditStarted{};
      return RenameNode{node->id};
    case NodeKind::Rectangle:
    case NodeKind::Stroke:
      return RenameNode{node->id};
    case NodeKind::ProjectFile:
    case NodeKind::FileTree:
      // A project file's text is edited in place; a file tree, or a file
      // that cannot be edited, is entered: its rows take the wheel.
      return FileEntered{node->id, edit_ && edit_->enter_edit(node->id)};
    case NodeKind::Portal:
      // Its page takes the keys and the wheel from now on.
      return PortalEntered{node->id};
  }
  return std::nullopt;
}

NodeFocusEvent NodeFocus::leave_node(const Entered& entered) {
  // An in-place edit ends saved, its node the only one selected.
  if (entered.editing) {
    if (edit_) edit_->leave_edit();
    return EditLeft{};
  }
  auto& c = document_->controller();
  if (entered.terminal) c.select_only(*entered.terminal);
  if (entered.portal) c.select_only(*entered.portal);
  return NodeLeft{};
}

bool NodeFocus::select_step(bool forward) {
  auto& c = document_->controller();
  const auto& doc = document_->session().core.document();
  const auto order = app_core::canvas::order::reading_order(doc);
  const auto target = app_core::canvas::steps::step_target(order, c.selection, forward);
  if (!target) return false;
  if (const model::StoredNode* node = doc.find_node(*target)) {
    if (app_core::canvas::steps::bring_into_view(c.camera, c.viewport_size,
                                                 {node->x, node->y, node->width, node->height})) {
      c.camera_moved = true;
    }
  }
  c.select_only(*target);
  return true;
}

}  // namespace korvale_desktop::canvas::surface::node_focus
