/*
 * Resolves sidebar rows against the registry and turns a drop into a move. What is dragged picks
 * the path in drop: a canvas goes to move_canvas, a workspace to move_workspace at the place
 * workspace_drop_index finds, and the outcome of either is returned as it is.
 */
#include "app_core/registry/sidebar_rows.h"

#include <algorithm>
#include <utility>

#include "app_core/registry/registry_ops.h"

namespace app_core::registry_ops {

std::vector<VirtualCanvas> row_canvases(const WorkspaceGroupDocument& registry, const RenameTarget& row) {
  const auto& all = registry.virtual_workspaces;
  const auto ws =
      std::find_if(all.begin(), all.end(), [&](const VirtualWorkspace& w) { return w.id == row.workspace; });
  if (ws == all.end()) return {};
  std::vector<VirtualCanvas> canvases = workspace_canvases(*ws);
  if (row.canvas) std::erase_if(canvases, [&](const VirtualCanvas& c) { return c.id != *row.canvas; });
  return canvases;
}

size_t workspace_drop_index(const WorkspaceGroupDocument& registry, std::string_view workspace) {
  std::vector<std::pair<uint32_t, std::string_view>> order;
  for (const auto& w : registry.virtual_workspaces) order.emplace_back(w.order, w.id);
  // Pairs compare by order first, then id: b0, a0, c1 sort to a, b, c, which puts "b" at 1.
  std::sort(order.begin(), order.end());
  const auto at = std::find_if(order.begin(), order.end(), [&](const auto& o) { return o.second == workspace; });
  return at == order.end() ? 0 : static_cast<size_t>(at - order.begin());
}

std::expected<void, RegistryOpError> drop(WorkspaceGroupDocument& registry, const SidebarDrag& drag,
                                          const RenameTarget& target, size_t target_position) {
  if (drag.canvas) {
    // A workspace's row has no index among the canvases, so `target_position` is ignored for it.
    const size_t index = target.canvas ? target_position : 0;
    return move_canvas(registry, drag.workspace, target.workspace, *drag.canvas, index);
  }
  return move_workspace(registry, drag.workspace, workspace_drop_index(registry, target.workspace));
}

}  // namespace app_core::registry_ops
