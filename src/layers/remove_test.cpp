// Removing failed layers and forgetting a canvas's layers: nothing of them
// is left in git or on disk, and nothing outside the layer folder goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layers/layers.h"
#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layers {
namespace {

namespace fs = std::filesystem;
using manifest::CreationEvidence;
using manifest::LayerLifecycle;
using manifest::LayerRecord;
using testing::TestRepository;

Layers handle(const TestRepository& repo) { return Layers(repo.state, "w1", "c1", repo.project); }

// A post-checkout hook that fails makes `git worktree add` fail after it
// made the branch and the checkout: the worst a failed create leaves.
TEST(LayerRemoveFailed, CleansUpABranchAndAWorktreeThatWereMade) {
  TestRepository repo;
  test_support::write_file(repo.project / ".git" / "hooks" / "post-checkout", "#!/bin/sh\nexit 1\n");
  fs::permissions(repo.project / ".git" / "hooks" / "post-checkout", fs::perms::owner_all);
  const Layers layers = handle(repo);
  ASSERT_FALSE(layers.create("Hooked", BranchChoice::managed()));
  const LayerRecord failed = layers.manifest()->layers.back();
  ASSERT_EQ(failed.lifecycle, LayerLifecycle::Failed);
  EXPECT_EQ(failed.last_failure->creation_evidence, CreationEvidence::WorktreeCreated);
  EXPECT_TRUE(repo.has_branch(*failed.source_branch_name));
  EXPECT_EQ(repo.worktrees().size(), 2u);

  ASSERT_TRUE(layers.remove_failed(failed.id));
  EXPECT_EQ(layers.manifest()->layer(failed.id), nullptr);
  EXPECT_EQ(repo.worktrees(), std::vector<std::string>{repo.project.string()});
  EXPECT_FALSE(fs::exists(failed.working_directory));
  EXPECT_FALSE(repo.has_branch(*failed.source_branch_name));
  EXPECT_EQ(repo.must({"worktree", "prune", "--dry-run", "-v"}), "");
  EXPECT_TRUE(test_support::names_in(repo.project / ".git" / "worktrees").empty());
}

TEST(LayerRemoveFailed, NeverDeletesABranchTheUserChose) {
  TestRepository repo;
  const Layers layers = handle(repo);
  ASSERT_FALSE(layers.create("Main", BranchChoice::existing("main")));
  const LayerRecord failed = layers.manifest()->layers.back();
  ASSERT_TRUE(layers.remove_failed(failed.id));
  EXPECT_TRUE(repo.has_branch("main"));
  EXPECT_EQ(layers.manifest()->layers.size(), 1u);
  EXPECT_EQ(repo.worktrees(), std::vector<std::string>{repo.project.string()});
}

TEST(LayerForget, KeepsLayersThatExistAndRemovesOnlyTheLayerFolder) {
  TestRepository repo;
  const Layers layers = handle(repo);
  EXPECT_EQ(layers.forget(), true);  // nothing there, nothing made
  EXPECT_FALSE(fs::exists(repo.state / "worktrees"));

  auto made = layers.create("Kept", BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(layers.archive(made->id, false));
  EXPECT_EQ(layers.forget(), false);  // an archived layer still counts
  EXPECT_TRUE(fs::exists(layers.manifest_path()));

  // Back to the base layer alone, with a link inside the folder to a
  // folder outside it.
  auto manifest = layers.manifest();
  ASSERT_TRUE(manifest);
  manifest->layers.resize(1);
  ASSERT_TRUE(layers.save(*manifest));
  test_support::write_file(repo.temp / "outside" / "precious.txt", "keep");
  fs::create_directories(layers.root / "checkouts");
  fs::create_directory_symlink(repo.temp / "outside", layers.root / "checkouts" / "link");
  fs::create_directories(repo.state / "worktrees" / "w1" / "other-canvas");

  EXPECT_EQ(layers.forget(), true);
  EXPECT_FALSE(fs::exists(layers.root));
  EXPECT_TRUE(fs::exists(repo.state / "worktrees" / "w1" / "other-canvas"));
  EXPECT_EQ(test_support::read_text(repo.temp / "outside" / "precious.txt"), "keep");
  EXPECT_TRUE(repo.has_branch(*made->source_branch_name));

  // Alone in its workspace, the workspace's folder goes too.
  const Layers other(repo.state, "w1", "other-canvas", repo.project);
  EXPECT_EQ(other.forget(), true);
  EXPECT_FALSE(fs::exists(repo.state / "worktrees" / "w1"));
}

TEST(LayerForget, NeverFollowsALinkThatIsTheLayerFolder) {
  TestRepository repo;
  test_support::write_file(repo.temp / "outside" / "manifest.json", "{}");
  fs::create_directories(repo.state / "worktrees" / "w1");
  fs::create_directory_symlink(repo.temp / "outside", repo.state / "worktrees" / "w1" / "c1");
  auto forgot = handle(repo).forget();
  ASSERT_FALSE(forgot);
  EXPECT_NE(forgot.error().text().find("symbolic link"), std::string::npos) << forgot.error().text();
  EXPECT_TRUE(fs::exists(repo.temp / "outside" / "manifest.json"));
}

TEST(LayerForget, AnUnreadableManifestKeepsTheFolder) {
  TestRepository repo;
  const Layers layers = handle(repo);
  test_support::write_file(layers.manifest_path(), "not json");
  EXPECT_FALSE(layers.forget());
  EXPECT_TRUE(fs::exists(layers.root));
}

}  // namespace
}  // namespace layers
