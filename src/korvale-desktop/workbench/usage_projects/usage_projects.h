// The projects the usage statistics worker is told of: the canvases kept
// on this computer grouped by their stored workspace, so that a canvas
// moved to another workspace stays in its group. A group is labelled with
// the workspace it was first seen in and rooted at its first canvas's
// folder; groups and canvases keep registry order (a workspace's own
// canvases, then its folders depth first).
#pragma once

#include <string>
#include <vector>

#include "model/registry.h"

namespace korvale_desktop::workbench {

struct ProjectGroup {
  std::string storage_id;
  std::string label;
  std::string root;
  std::vector<const model::registry::VirtualCanvas*> canvases;  // into the registry given
};

// Canvases of another machine and those without a folder are left out.
std::vector<ProjectGroup> local_project_groups(const model::registry::WorkspaceGroupDocument& registry);

}  // namespace korvale_desktop::workbench
