// Archiving and restoring layers in real repositories: the work stays on
// the branch, the checkout goes and comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layers/layers.h"
#include "layers/test_repository.h"
#include "test_support/test_support.h"

namespace layers {
namespace {

namespace fs = std::filesystem;
using manifest::LayerLifecycle;
using manifest::LayerRecord;
using testing::TestRepository;

Layers handle(const TestRepository& repo) { return Layers(repo.state, "w1", "c1", repo.project); }

// Takes one layer through its whole life: made, refused twice, archived with uncommitted work,
// restored. The order matters, as each refusal needs the layer in a particular state, and the
// restored checkout can only hold the file if archiving committed it.
TEST(LayerArchive, KeepsTheWorkOnTheBranchAndRestoreBringsItBack) {
  TestRepository repo;
  const Layers layers = handle(repo);
  auto made = layers.create("Fix login", BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  const std::string branch = *made->source_branch_name;
  // The layer has to be the active one for this refusal. Agents are given as stopped, so nothing
  // else stands in the way.
  ASSERT_TRUE(layers.switch_to(made->id));
  EXPECT_EQ(layers.archive(made->id, false),
            std::unexpected(LayerError::message("switch to another layer before archiving this one")));
  // `archive` looks at the active layer before it looks at the agents, so the agents' refusal
  // shows only after switching away.
  ASSERT_TRUE(layers.switch_to("base"));
  EXPECT_EQ(layers.archive(made->id, true),
            std::unexpected(LayerError::message("stop the agents in this layer before archiving it")));

  // An untracked file is enough: `status --porcelain` lists it and `add -A` stages it. Without
  // that commit, `worktree remove` would refuse a checkout with untracked files.
  test_support::write_file(fs::path(made->working_directory) / "login.txt", "fixed\n");
  ASSERT_TRUE(layers.archive(made->id, false));
  EXPECT_EQ(layers.manifest()->layer(made->id)->lifecycle, LayerLifecycle::Archived);
  // Git itself must have forgotten the worktree, which deleting the folder alone would not bring
  // about.
  EXPECT_EQ(repo.worktrees(), std::vector<std::string>{repo.project.string()});
  EXPECT_FALSE(fs::exists(made->working_directory));
  EXPECT_TRUE(repo.has_branch(branch));
  // No identity in the repository: the commit is Korvale's own.
  EXPECT_EQ(repo.must({"log", "-1", "--format=%an <%ae>|%s", branch}),
            "Korvale <korvale@localhost>|WIP: Fix login archived from Korvale");
  EXPECT_EQ(repo.must({"show", branch + ":login.txt"}), "fixed");
  // Run in the project's own checkout: the commit was made in the layer's, so nothing may show up
  // here.
  EXPECT_EQ(repo.must({"status", "--porcelain"}), "");
  EXPECT_EQ(layers.switch_to(made->id), std::unexpected(LayerError::message("only an available layer can be shown")));

  ASSERT_TRUE(layers.restore(made->id));
  // Copied within the statement, because the manifest it points into is a temporary that is gone
  // at the semicolon.
  const LayerRecord restored = *layers.manifest()->layer(made->id);
  EXPECT_EQ(restored.lifecycle, LayerLifecycle::Available);
  EXPECT_FALSE(restored.last_failure);
  // The checkout comes back at the recorded path, so `made->working_directory` is still right
  // below.
  EXPECT_EQ(repo.worktrees(), (std::vector<std::string>{repo.project.string(), made->working_directory}));
  EXPECT_EQ(test_support::read_text(fs::path(made->working_directory) / "login.txt"), "fixed\n");
  // `symbolic-ref` fails on a detached HEAD, so this also shows that new commits in the restored
  // checkout go to the branch.
  EXPECT_EQ(TestRepository::must_in(made->working_directory, {"symbolic-ref", "--short", "HEAD"}), branch);
}

// Covers the two ways around the fallback commit: a checkout without changes gets no commit at
// all, and a configured email keeps the fallback identity out of the commit.
TEST(LayerArchive, NoCommitWithoutChangesAndTheRepositorysOwnIdentity) {
  TestRepository repo;
  const Layers layers = handle(repo);
  auto clean = layers.create("Clean", BranchChoice::managed());
  ASSERT_TRUE(clean) << clean.error().text();
  // The tip before archiving. An unchanged tip afterwards proves that no empty commit was added.
  const std::string head = repo.must({"rev-parse", *clean->source_branch_name});
  ASSERT_TRUE(layers.archive(clean->id, false));
  EXPECT_EQ(repo.must({"rev-parse", *clean->source_branch_name}), head);

  // Set in the project but read by `archive` in the layer's checkout: linked worktrees share the
  // repository's configuration.
  repo.must({"config", "user.email", "me@example.org"});
  repo.must({"config", "user.name", "Me"});
  auto dirty = layers.create("Dirty", BranchChoice::managed());
  ASSERT_TRUE(dirty) << dirty.error().text();
  test_support::write_file(fs::path(dirty->working_directory) / "a.txt", "a\n");
  ASSERT_TRUE(layers.archive(dirty->id, false));
  EXPECT_EQ(repo.must({"log", "-1", "--format=%an <%ae>", *dirty->source_branch_name}), "Me <me@example.org>");
}

TEST(LayerArchive, Refusals) {
  TestRepository repo;
  const Layers layers = handle(repo);
  // The branch exists, so the choice is accepted and a record saved. `worktree add` then fails,
  // since git does not check out one branch in two worktrees, and the record stays behind as
  // Failed.
  ASSERT_FALSE(layers.create("Failed", BranchChoice::existing("main")));
  const std::string failed = layers.manifest()->layers.back().id;
  // Compared as whole text after the loop: a refused `archive` returns before it saves, so not a
  // byte may differ.
  const std::string before = test_support::read_text(layers.manifest_path());
  struct Case {
    std::string id;
    std::string text;
  };
  const Case cases[] = {
      {"base", "the base layer cannot be archived"},
      {failed, "only an available layer can be archived"},
      {"nope", "that layer does not exist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layers.archive(c.id, false), std::unexpected(LayerError::message(c.text))) << c.id;
  }
  EXPECT_EQ(test_support::read_text(layers.manifest_path()), before);
  EXPECT_EQ(layers.restore("base"), std::unexpected(LayerError::message("only an archived layer can be restored")));
  EXPECT_EQ(layers.restore("nope"), std::unexpected(LayerError::message("that layer does not exist")));
  EXPECT_EQ(layers.remove_failed("base"),
            std::unexpected(LayerError::message("only a failed layer can be removed this way")));
  EXPECT_EQ(layers.prepare("base"),
            std::unexpected(LayerError::message("only an available worktree layer can be prepared")));
  EXPECT_EQ(layers.prepare("nope"), std::unexpected(LayerError::message("that layer does not exist")));
}

// Archiving frees the path and the test then occupies it with a plain file, so the refusal does
// not depend on finding a folder there.
TEST(LayerArchive, RestoreRefusesWhenSomethingIsInTheWay) {
  TestRepository repo;
  const Layers layers = handle(repo);
  auto made = layers.create("Way", BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(layers.archive(made->id, false));
  test_support::write_file(made->working_directory, "in the way");
  EXPECT_EQ(layers.restore(made->id),
            std::unexpected(LayerError::message("a directory is already in the way of this layer")));
  // The refusal comes before git runs and before the save, so the layer can still be restored once
  // the path is free.
  EXPECT_EQ(layers.manifest()->layer(made->id)->lifecycle, LayerLifecycle::Archived);
}

}  // namespace
}  // namespace layers
