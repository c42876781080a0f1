#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app_core/canvas/boxed.h"
#include "model/workspace_document.h"

// The reversible edits of a canvas document's node, connection and group
// lists. Applying one returns its inverse; applying a batch returns the
// inverse batch, which puts the document back exactly, list order included.
// Nothing here checks locks, kinds or connection rules: the command
// dispatch only builds batches that keep them.
//
//   ops::Batch batch{ops::op::SetTitle{id, "Builder"}};
//   ops::Batch undo = ops::apply_batch(document, std::move(batch));
//   ops::apply_batch(document, std::move(undo));   // back as it was
namespace app_core::ops {

using model::NodeId;
using model::StoredConnection;
using model::StoredGroup;
using model::StoredNode;
using model::WorkspaceDocument;

namespace op {
// Inserts at min(index, length).
struct InsertNode {
  internal::Boxed<StoredNode> node;
  size_t index = 0;
  friend bool operator==(const InsertNode&, const InsertNode&) = default;
};
struct RemoveNode {
  NodeId id;
  friend bool operator==(const RemoveNode&, const RemoveNode&) = default;
};
struct SetRect {
  NodeId id;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const SetRect&, const SetRect&) = default;
};
struct SetTitle {
  NodeId id;
  std::string title;
  friend bool operator==(const SetTitle&, const SetTitle&) = default;
};
struct SetLocked {
  NodeId id;
  bool locked = false;
  friend bool operator==(const SetLocked&, const SetLocked&) = default;
};
struct SetCustomColor {
  NodeId id;
  std::optional<std::string> color;
  friend bool operator==(const SetCustomColor&, const SetCustomColor&) = default;
};
struct SetNoteStyle {
  NodeId id;
  model::node::NoteStyle style;
  friend bool operator==(const SetNoteStyle&, const SetNoteStyle&) = default;
};
struct SetDrawingText {
  NodeId id;
  std::optional<std::string> text;
  friend bool operator==(const SetDrawingText&, const SetDrawingText&) = default;
};
struct InsertConnection {
  size_t index = 0;
  StoredConnection connection;
  friend bool operator==(const InsertConnection&, const InsertConnection&) = default;
};
struct RemoveConnection {
  uint64_t id = 0;
  friend bool operator==(const RemoveConnection&, const RemoveConnection&) = default;
};
struct InsertGroup {
  StoredGroup group;
  size_t index = 0;
  friend bool operator==(const InsertGroup&, const InsertGroup&) = default;
};
struct RemoveGroup {
  uint64_t id = 0;
  friend bool operator==(const RemoveGroup&, const RemoveGroup&) = default;
};
}  // namespace op

struct CanvasOp : std::variant<op::InsertNode, op::RemoveNode, op::SetRect, op::SetTitle, op::SetLocked,
                               op::SetCustomColor, op::SetNoteStyle, op::SetDrawingText, op::InsertConnection,
                               op::RemoveConnection, op::InsertGroup, op::RemoveGroup> {
  using variant::variant;

  // Applies the edit; its inverse, or nothing (and no change) when the
  // node, connection or group it names is not in the document.
  std::optional<CanvasOp> apply(WorkspaceDocument& document) &&;
};

using Batch = std::vector<CanvasOp>;

// Applies the operations in order and returns the inverses of those that
// took effect, last first. Reuses the batch's own storage.
Batch apply_batch(WorkspaceDocument& document, Batch batch);

// The batch that deletes the nodes with everything that refers to them:
// their connections, then their groups (a group keeping two or more members
// is put back in its place without them), then the nodes. Ids that name no
// node still take their connections and memberships with them.
Batch delete_nodes_batch(const WorkspaceDocument& document, std::span<const NodeId> ids);

}  // namespace app_core::ops
