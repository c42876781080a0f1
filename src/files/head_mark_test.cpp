// The head mark over real repositories: every way a commit moves or the
// branch changes gives another mark; looking again gives the same one.
#include "files/head_mark.h"

#include <gtest/gtest.h>

#include "files/testing/git_test_repo.h"
#include "test_support/test_support.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;

std::string mark_of(const fs::path& dir) {
  const auto dirs = git_dirs_of(dir);
  if (!dirs) return "(no checkout)";
  return head_mark(*dirs).value_or("(no HEAD)");
}

TEST(HeadMark, EachMoveOfTheCheckedOutCommitChangesIt) {
  const GitRepo repo;
  repo.init();
  repo.git({"commit", "-q", "--allow-empty", "-m", "first"});
  fs::create_directories(repo / "sub");
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool changes;
  } steps[] = {
      {"nothing", {"status", "--short"}, false},
      {"a commit", {"commit", "-q", "--allow-empty", "-m", "second"}, true},
      {"a branch made, not switched to", {"branch", "side"}, false},
      {"switched to it", {"switch", "-q", "side"}, true},
      // Nothing moved, but the files changed: said as a change.
      {"refs packed", {"pack-refs", "--all"}, true},
      {"a commit onto a packed branch", {"commit", "-q", "--allow-empty", "-m", "third"}, true},
      {"amended", {"commit", "-q", "--amend", "--allow-empty", "-m", "third, again"}, true},
      {"detached", {"switch", "-q", "--detach", "main"}, true},
      {"looked at again", {"log", "-1", "--oneline"}, false},
  };
  std::string before = mark_of(repo.path());
  ASSERT_NE(before, "(no checkout)");
  EXPECT_EQ(mark_of(repo / "sub"), before) << "found from a folder inside the checkout";
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    repo.git(step.args);
    const std::string after = mark_of(repo.path());
    EXPECT_EQ(after != before, step.changes) << before << "\n---\n" << after;
    before = after;
  }
}

TEST(HeadMark, AWorktreeHasItsOwnHeadAndTheMainCheckoutsRefs) {
  const GitRepo repo;
  repo.init();
  repo.git({"commit", "-q", "--allow-empty", "-m", "first"});
  test_support::TempDir elsewhere;
  const fs::path tree = elsewhere / "tree";
  repo.git({"worktree", "add", "-q", "-b", "work", tree.string()});
  const auto dirs = git_dirs_of(tree);
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->common_dir, (repo / ".git").lexically_normal());
  EXPECT_NE(dirs->git_dir, dirs->common_dir);
  const std::string main_before = mark_of(repo.path());
  const std::string tree_before = mark_of(tree);
  repo.git({"commit", "-q", "--allow-empty", "-m", "in the worktree"}, tree);
  EXPECT_NE(mark_of(tree), tree_before);
  EXPECT_EQ(mark_of(repo.path()), main_before);
}

// A ".git" git would not take is passed over, as git passes it over: an
// empty one left in a shared folder makes no checkout of all below it.
TEST(HeadMark, NoneOutsideACheckout) {
  EXPECT_FALSE(git_dirs_of("/proc/self/fdinfo"));
  test_support::TempDir temp;
  fs::create_directories(temp / ".git");
  fs::create_directories(temp / "repo" / ".git" / "objects");
  EXPECT_FALSE(git_dirs_of(temp / "repo")) << "a .git with no HEAD";
  test_support::write_file(temp / "repo" / ".git" / "HEAD", "ref: refs/heads/main\n");
  const auto dirs = git_dirs_of(temp / "repo" / "sub");
  ASSERT_TRUE(dirs) << "HEAD and objects make a repository";
  EXPECT_EQ(dirs->git_dir, (temp / "repo" / ".git").lexically_normal());
  test_support::write_file(temp / "inner" / ".git", "gitdir: ../repo/.git/nowhere\n");
  EXPECT_FALSE(git_dirs_of(temp / "inner")) << "a .git file naming no repository";
}

}  // namespace
}  // namespace files
