// The rows of the sidebar tree as the registry sees them: the key that
// names one row (renaming, the row menu, dropping and removing all use
// it), what a drag carries, and where a dragged row lands when it is
// dropped on another.
//
//   RenameTarget row{.workspace = "w1", .canvas = "c2"};
//   auto dropped = registry_ops::drop(registry, SidebarDrag{"w1", "main", "Main"}, row, 1);
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/registry/registry_error.h"
#include "model/registry.h"

namespace app_core::registry_ops {

// A workspace row (no canvas) or a canvas row of that workspace.
struct RenameTarget {
  std::string workspace;
  std::optional<std::string> canvas;
  bool is_workspace() const { return !canvas.has_value(); }
  friend bool operator==(const RenameTarget&, const RenameTarget&) = default;
};

// What a dragged row carries: a workspace (no canvas) or one of its
// canvases, with the name its preview shows.
struct SidebarDrag {
  std::string workspace;
  std::optional<std::string> canvas;
  std::string name;
  friend bool operator==(const SidebarDrag&, const SidebarDrag&) = default;
};

// The canvases a row stands for, copied: a canvas row's one canvas (none
// when it has gone), or every canvas of the workspace, its folders' too.
std::vector<model::registry::VirtualCanvas> row_canvases(const model::registry::WorkspaceGroupDocument& registry,
                                                         const RenameTarget& row);

// The place a workspace takes when a workspace is dropped on a row of it:
// its position among all workspaces ordered by (order, id), 0 when it is
// not there.
size_t workspace_drop_index(const model::registry::WorkspaceGroupDocument& registry, std::string_view workspace);

// Drops the dragged row on `target`. A canvas takes the target's place
// among its workspace's canvases (`target_position` is the target canvas
// row's index there; dropped on its workspace's row it becomes the first)
// and never leaves its workspace; a workspace takes the place of the
// target's workspace and every workspace is renumbered 0, 1, 2, ...
std::expected<void, RegistryOpError> drop(model::registry::WorkspaceGroupDocument& registry, const SidebarDrag& drag,
                                          const RenameTarget& target, size_t target_position);

}  // namespace app_core::registry_ops
