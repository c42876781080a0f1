#pragma once

#include <expected>

#include "app_core/canvas/cmd_error.h"
#include "model/workspace_document.h"

// The lookups every command procedure starts with.
namespace app_core::internal {

// The node, or NodeGone with its id.
inline std::expected<model::StoredNode*, CmdError> existing(model::WorkspaceDocument& document, model::NodeId id) {
  model::StoredNode* node = document.find_node(id);
  if (node == nullptr) return std::unexpected(CmdError::node_gone(id));
  return node;
}

// The node when it exists and is not locked; else NodeGone or Locked.
inline std::expected<model::StoredNode*, CmdError> unlocked(model::WorkspaceDocument& document, model::NodeId id) {
  auto node = existing(document, id);
  if (node && (*node)->locked) return std::unexpected(CmdError::locked((*node)->title));
  return node;
}

}  // namespace app_core::internal
