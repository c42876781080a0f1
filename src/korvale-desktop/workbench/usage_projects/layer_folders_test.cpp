// The layers' checkouts by name, read from the layer manifests of the
// registry's local canvases: a real repository with a task layer.
#include "korvale-desktop/workbench/usage_projects/layer_folders.h"

#include <gtest/gtest.h>

#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

// Puts the canvases directly in the one workspace, with no folders, so they stand in the registry
// in the order given.
model::registry::WorkspaceGroupDocument registry_of(std::vector<model::registry::VirtualCanvas> canvases) {
  model::registry::VirtualWorkspace workspace;
  workspace.id = "w1";
  workspace.name = "Home";
  workspace.canvases = std::move(canvases);
  model::registry::WorkspaceGroupDocument registry;
  registry.virtual_workspaces = {workspace};
  return registry;
}

// `storage_id` is fixed to the "w1" that the test also gives to `layers::Layers`, so a canvas and
// a handle with the same canvas id mean the same manifest. `id` is needed twice, so it is copied
// first and moved last.
model::registry::VirtualCanvas canvas(std::string id, std::string project) {
  model::registry::VirtualCanvas c;
  c.id = id;
  c.storage_id = "w1";
  c.storage_canvas_id = std::move(id);
  c.project_root = std::move(project);
  return c;
}

TEST(LayerFolders, EachLayersCheckoutIsNamedByItsProjectAndLayerAndNothingIsWritten) {
  layers::testing::TestRepository repo;
  // Uses the state root, "w1" and "c1" of the canvas looked up below; the layer made here is the
  // one the read has to find.
  const layers::Layers handle(repo.state, "w1", "c1", repo.project);
  auto made = handle.create("Fix login", layers::BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  const std::string manifest_before = test_support::read_text(handle.manifest_path());

  // Has a folder path like a local canvas, so `remote_host` alone is what rules it out.
  auto remote = canvas("far", "/srv/app");
  remote.remote_host = "box";
  // A canvas whose manifest does not read names nothing and is left alone.
  const layers::Layers broken(repo.state, "w1", "c2", repo.project);
  // c2 shares c1's valid project folder, which leaves the unreadable manifest as the one reason it
  // names nothing.
  test_support::write_file(broken.manifest_path(), "not a manifest");
  const auto names = layer_folder_names(
      repo.state, registry_of({canvas("c1", repo.project.string()), remote, canvas("c2", repo.project.string()),
                               canvas("c3", "")}));
  // Four canvases give one entry: c1's folder ends in "project" and its layer is "Fix login",
  // joined by a middle dot (U+00B7). The remote canvas, the broken manifest and the empty folder
  // add none.
  EXPECT_EQ(names, (std::vector<FolderName>{{made->working_directory, "project \u00b7 Fix login"}}));
  EXPECT_EQ(test_support::read_text(handle.manifest_path()), manifest_before);
  EXPECT_EQ(test_support::read_text(broken.manifest_path()), "not a manifest") << "never moved aside by a read";
}

TEST(LayerFolders, NamesAreReadAtStartThenWhenAskedForAtMostEveryFifteenSeconds) {
  LayerFolders folders;
  int posted = 0;
  // Runs the job at once, so a read has ended when `refresh_if_due` returns and `posted` counts
  // the reads.
  auto post = [&](std::function<void()> job) {
    ++posted;
    job();
  };
  const model::registry::WorkspaceGroupDocument none;
  EXPECT_EQ(folders.names(), nullptr) << "nothing read yet is not the same as no layers";
  folders.refresh_if_due(none, "/nonexistent", post);
  EXPECT_EQ(posted, 1) << "the first read waits for nobody: the panel's first look names the layers";
  folders.refresh_if_due(none, "/nonexistent", post);
  EXPECT_EQ(posted, 1) << "nobody asked since";
  // An empty registry gives an empty list, no longer null. This call also asks for the names
  // again, so in the next refresh only the age of the read holds it back.
  EXPECT_TRUE(folders.names()->empty());
  folders.refresh_if_due(none, "/nonexistent", post);
  EXPECT_EQ(posted, 1) << "read less than 15 s ago";
}

}  // namespace
}  // namespace korvale_desktop::workbench
