// The usage statistics' projects: canvases grouped by their stored
// workspace, over the whole registry.
#include "korvale-desktop/workbench/usage_projects/usage_projects.h"

#include <gtest/gtest.h>

namespace korvale_desktop::workbench {
namespace {

using model::registry::VirtualCanvas;

VirtualCanvas canvas(std::string id, std::string storage, std::string root) {
  VirtualCanvas c;
  c.id = std::move(id);
  c.storage_id = std::move(storage);
  c.storage_canvas_id = c.id;
  c.project_root = std::move(root);
  return c;
}

struct Seen {
  std::string storage_id, label, root;
  std::vector<std::string> canvases;
  friend bool operator==(const Seen&, const Seen&) = default;
};

TEST(UsageProjects, CanvasesGroupByTheirStoredWorkspaceInRegistryOrder) {
  model::registry::VirtualWorkspace home;
  home.id = "w1";
  home.name = "Home";
  model::registry::VirtualFolder folder;
  folder.canvases = {canvas("deep", "w1", "/p/one")};
  auto far = canvas("far", "w1", "/srv/x");
  far.remote_host = "box";
  home.canvases = {canvas("a", "w1", "/p/one"), far, canvas("b", "w2", "/p/two"), canvas("nofolder", "w1", "")};
  home.folders = {folder};
  model::registry::VirtualWorkspace work;
  work.id = "w2";
  work.name = "Work";
  work.canvases = {canvas("c", "w2", "/p/two-again"), canvas("d", "w3", "/p/three")};
  model::registry::WorkspaceGroupDocument registry;
  registry.virtual_workspaces = {home, work};

  std::vector<Seen> seen;
  for (const auto& group : local_project_groups(registry)) {
    Seen s{group.storage_id, group.label, group.root, {}};
    for (const auto* c : group.canvases) s.canvases.push_back(c->id);
    seen.push_back(std::move(s));
  }
  // A canvas moved into Work stays with its own; another machine's canvas
  // and one without a folder are not this computer's projects.
  EXPECT_EQ(seen, (std::vector<Seen>{{"w1", "Home", "/p/one", {"a", "deep"}},
                                     {"w2", "Home", "/p/two", {"b", "c"}},
                                     {"w3", "Work", "/p/three", {"d"}}}));
}

}  // namespace
}  // namespace korvale_desktop::workbench
