// A task layer from creation to removal on a real repository with the real
// layers library: create it, work in it, show it, go back to the base
// layer, archive it (its checkout removed, its work on its branch), then
// the same for a layer whose creation failed, removed outright; the main
// checkout is untouched all along, and git keeps no trace of the checkouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layers/layers.h"
#include "layers/test_repository.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using layers::BranchChoice;
using layers::Layers;
using layers::manifest::LayerLifecycle;
using layers::testing::TestRepository;

TEST(LayersEndToEnd, CreateWorkSwitchAndRemove) {
  TestRepository repo;
  const std::string main_head = repo.must({"rev-parse", "HEAD"});
  Layers layers(repo.state, "workspace-1", "canvas-1", repo.project);

  // Create, as the new-layer task does: an empty branch text is a managed branch.
  auto made = layers.create("Fix login", BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  auto report = layers.prepare(made->id);
  ASSERT_TRUE(report) << report.error().text();
  EXPECT_FALSE(report->problem);
  const fs::path checkout = made->working_directory;
  EXPECT_TRUE(checkout.string().starts_with(layers.root.string()));

  // Work in the layer.
  test_support::write_file(checkout / "src" / "login.txt", "fixed\n");
  EXPECT_EQ(repo.must({"status", "--porcelain"}), "");

  // Show it, then go back to the base layer.
  ASSERT_TRUE(layers.switch_to(made->id));
  auto shown = layers.manifest();
  ASSERT_TRUE(shown);
  ASSERT_NE(shown->active(), nullptr);
  EXPECT_EQ(shown->active()->working_directory, checkout.string());
  bool has_layer_env = false;
  for (const auto& [name, value] : shown->active()->terminal_env()) {
    if (name == "KORVALE_LAYER" && value == made->id) has_layer_env = true;
  }
  EXPECT_TRUE(has_layer_env);
  ASSERT_TRUE(layers.switch_to("base"));

  // Remove its checkout by archiving it: the work stays on its branch.
  ASSERT_TRUE(layers.archive(made->id, false));
  EXPECT_EQ(repo.worktrees(), std::vector<std::string>{repo.project.string()});
  EXPECT_FALSE(fs::exists(checkout));
  EXPECT_EQ(repo.must({"show", *made->source_branch_name + ":src/login.txt"}), "fixed");
  EXPECT_EQ(layers.manifest()->layer(made->id)->lifecycle, LayerLifecycle::Archived);

  // A layer whose creation fails is removed outright.
  ASSERT_FALSE(layers.create("Main again", BranchChoice::existing("main")));
  const std::string failed = layers.manifest()->layers.back().id;
  ASSERT_TRUE(layers.remove_failed(failed));
  EXPECT_EQ(layers.manifest()->layer(failed), nullptr);

  // The main checkout never moved.
  EXPECT_EQ(repo.must({"rev-parse", "HEAD"}), main_head);
  EXPECT_EQ(repo.must({"symbolic-ref", "--short", "HEAD"}), "main");
  EXPECT_EQ(repo.must({"status", "--porcelain"}), "");
  EXPECT_EQ(repo.must({"worktree", "prune", "--dry-run", "-v"}), "");
}

}  // namespace
