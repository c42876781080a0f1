/*
 * Walks the registry once and sorts the local canvases that have a folder into groups by
 * `storage_id`, holding pointers into the registry, which must outlive the groups.
 */
#include "korvale-desktop/workbench/usage_projects/usage_projects.h"

#include <algorithm>

namespace korvale_desktop::workbench {

std::vector<ProjectGroup> local_project_groups(const model::registry::WorkspaceGroupDocument& registry) {
  std::vector<ProjectGroup> groups;
  for (const auto& workspace : registry.virtual_workspaces) {
    for (const auto* canvas : model::registry::all_canvases(workspace)) {
      // A canvas without a folder has no layers to read.
      if (canvas->remote_host || canvas->project_root.empty()) continue;
      // A linear search over a vector keeps the groups in first-seen order.
      auto group = std::ranges::find(groups, canvas->storage_id, &ProjectGroup::storage_id);
      if (group == groups.end()) {
        groups.push_back({canvas->storage_id, workspace.name, canvas->project_root, {}});
        // `push_back` may move the vector's storage, which makes the old iterator invalid.
        group = groups.end() - 1;
      }
      group->canvases.push_back(canvas);
    }
  }
  return groups;
}

}  // namespace korvale_desktop::workbench
