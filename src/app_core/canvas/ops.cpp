/*
 * Runs edits against a document and hands back, for each that took effect, the edit that reverses
 * it. `apply_batch` passes each operation to `CanvasOp::apply`, which visits the variant with
 * `Applier`: setters trade values with the node, while inserts and removals answer with each
 * other. An index recorded by a removal fits the list only as it stood at that moment, so inverses
 * have to run last first. `delete_nodes_batch` changes nothing itself; it only reads the document
 * and lists operations for the caller to apply.
 */
#include "app_core/canvas/ops.h"

#include <algorithm>

namespace app_core::ops {

namespace {

template <typename T, typename Pred>
std::optional<size_t> position(const std::vector<T>& list, Pred pred) {
  const auto found = std::find_if(list.begin(), list.end(), pred);
  if (found == list.end()) return std::nullopt;
  return static_cast<size_t>(found - list.begin());
}

// An index equal to the size is kept and means the end, so 1000 in a list of four becomes 4 and
// the inserts never form an iterator beyond it.
template <typename T>
size_t clamped(const std::vector<T>& list, size_t index) {
  return std::min(index, list.size());
}

// Swaps one field of a node with the value the operation carries: the
// operation, now holding the old value, is its own inverse.
template <typename Op, typename Value>
std::optional<CanvasOp> swap_field(WorkspaceDocument& document, Op op, Value StoredNode::*in_node, Value Op::*in_op) {
  StoredNode* node = document.find_node(op.id);
  if (node == nullptr) return std::nullopt;
  std::swap(node->*in_node, op.*in_op);
  return CanvasOp(std::move(op));
}

struct Applier {
  WorkspaceDocument& document;

  std::optional<CanvasOp> operator()(op::InsertNode op) const {
    // Copied before the node is moved out of the operation below.
    const NodeId id = op.node->id;
    const size_t at = clamped(document.nodes, op.index);
    document.nodes.insert(document.nodes.begin() + static_cast<ptrdiff_t>(at), std::move(op.node).take());
    return CanvasOp(op::RemoveNode{id});
  }
  std::optional<CanvasOp> operator()(op::RemoveNode op) const {
    const auto at = position(document.nodes, [&](const StoredNode& n) { return n.id == op.id; });
    if (!at) return std::nullopt;
    // Moved out before the erase shifts later nodes down over this slot.
    StoredNode removed = std::move(document.nodes[*at]);
    document.nodes.erase(document.nodes.begin() + static_cast<ptrdiff_t>(*at));
    return CanvasOp(op::InsertNode{std::move(removed), *at});
  }
  std::optional<CanvasOp> operator()(op::SetRect op) const {
    StoredNode* node = document.find_node(op.id);
    if (node == nullptr) return std::nullopt;
    std::swap(node->x, op.x);
    std::swap(node->y, op.y);
    std::swap(node->width, op.width);
    std::swap(node->height, op.height);
    return CanvasOp(op);
  }
  std::optional<CanvasOp> operator()(op::SetTitle op) const {
    return swap_field(document, std::move(op), &StoredNode::title, &op::SetTitle::title);
  }
  std::optional<CanvasOp> operator()(op::SetLocked op) const {
    return swap_field(document, op, &StoredNode::locked, &op::SetLocked::locked);
  }
  std::optional<CanvasOp> operator()(op::SetCustomColor op) const {
    return swap_field(document, std::move(op), &StoredNode::custom_color, &op::SetCustomColor::color);
  }
  std::optional<CanvasOp> operator()(op::SetNoteStyle op) const {
    return swap_field(document, std::move(op), &StoredNode::note_style, &op::SetNoteStyle::style);
  }
  std::optional<CanvasOp> operator()(op::SetDrawingText op) const {
    return swap_field(document, std::move(op), &StoredNode::drawing_text, &op::SetDrawingText::text);
  }
  std::optional<CanvasOp> operator()(op::InsertConnection op) const {
    const uint64_t id = op.connection.id;
    const size_t at = clamped(document.connections, op.index);
    document.connections.insert(document.connections.begin() + static_cast<ptrdiff_t>(at), std::move(op.connection));
    return CanvasOp(op::RemoveConnection{id});
  }
  std::optional<CanvasOp> operator()(op::RemoveConnection op) const {
    const auto at = position(document.connections, [&](const StoredConnection& c) { return c.id == op.id; });
    if (!at) return std::nullopt;
    StoredConnection removed = document.connections[*at];
    document.connections.erase(document.connections.begin() + static_cast<ptrdiff_t>(*at));
    return CanvasOp(op::InsertConnection{*at, removed});
  }
  std::optional<CanvasOp> operator()(op::InsertGroup op) const {
    const uint64_t id = op.group.id;
    const size_t at = clamped(document.groups, op.index);
    document.groups.insert(document.groups.begin() + static_cast<ptrdiff_t>(at), std::move(op.group));
    return CanvasOp(op::RemoveGroup{id});
  }
  std::optional<CanvasOp> operator()(op::RemoveGroup op) const {
    const auto at = position(document.groups, [&](const StoredGroup& g) { return g.id == op.id; });
    if (!at) return std::nullopt;
    StoredGroup removed = std::move(document.groups[*at]);
    document.groups.erase(document.groups.begin() + static_cast<ptrdiff_t>(*at));
    return CanvasOp(op::InsertGroup{std::move(removed), *at});
  }
};

}  // namespace

std::optional<CanvasOp> CanvasOp::apply(WorkspaceDocument& document) && {
  // Moving the variant base lets the visitor's by-value parameters take over strings and nodes
  // instead of copying them, which leaves this operation spent.
  return std::visit(Applier{document}, std::move(static_cast<variant&>(*this)));
}

Batch apply_batch(WorkspaceDocument& document, Batch batch) {
  size_t kept = 0;
  for (CanvasOp& op : batch) {
    std::optional<CanvasOp> inverse = std::move(op).apply(document);
    // `kept` never passes the operation being applied, so the write lands on a slot already
    // consumed. If the second of three has no effect, slots 0 and 1 hold the other two inverses
    // and slot 2 is cut off below.
    if (inverse) batch[kept++] = std::move(*inverse);
  }
  batch.erase(batch.begin() + static_cast<ptrdiff_t>(kept), batch.end());
  // Removing B, then C from [A, B, C] records index 1 both times. Last first, C goes in at 1, then
  // B at 1, giving [A, B, C]; unreversed, the result would be [A, C, B].
  std::reverse(batch.begin(), batch.end());
  return batch;
}

Batch delete_nodes_batch(const WorkspaceDocument& document, std::span<const NodeId> ids) {
  Batch batch;
  if (ids.empty()) return batch;
  const auto listed = [&](NodeId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  // Connections come first so that the undo, running backwards, restores nodes before whatever
  // refers to them.
  for (const StoredConnection& c : document.connections) {
    if (listed(c.source) || listed(c.target)) batch.push_back(op::RemoveConnection{c.id});
  }
  for (size_t p = 0; p < document.groups.size(); ++p) {
    const StoredGroup& group = document.groups[p];
    if (std::none_of(group.members.begin(), group.members.end(), listed)) continue;
    // No operation edits a member list, so shrinking a group takes a removal and an insert under
    // the same id. The removal goes first because it finds its group by id alone.
    batch.push_back(op::RemoveGroup{group.id});
    StoredGroup kept{group.id, group.title, {}};
    for (NodeId member : group.members) {
      if (!listed(member)) kept.members.push_back(member);
    }
    // Members {1, 2, 3} without 2 leave {1, 3}, which is inserted; without 2 and 3 only {1} is
    // left, and the group stays removed.
    if (kept.members.size() >= 2) batch.push_back(op::InsertGroup{std::move(kept), p});
  }
  // Walking the document instead of `ids` means an id listed twice, or one without a node, adds no
  // extra removal.
  for (const StoredNode& node : document.nodes) {
    if (listed(node.id)) batch.push_back(op::RemoveNode{node.id});
  }
  return batch;
}

}  // namespace app_core::ops
