/*
 * Takes snapshots of real repositories and checks two things each time: the commit holds the
 * checkout's present work, and the checkout, its index and its references are as before. Untouched
 * records that state, so a test builds one before the snapshot and compares it with a fresh one
 * after. Temporary folders are made under a root that belongs to the test, where anything left
 * over is noticed. The cases include a linked index, a worktree, failures and several snapshots at
 * once.
 */
#include "layer_review/snapshot/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layer_review {
namespace {

using layers::testing::TestRepository;

// What a snapshot must leave as it was: HEAD, the branch, the index file's
// bytes and what the index holds.
struct Untouched {
  // Needs a repository with a commit and a branch called main, or the first two commands fail.
  explicit Untouched(const TestRepository& repo)
      : head(repo.must({"rev-parse", "HEAD"})),
        branch(repo.must({"rev-parse", "refs/heads/main"})),
        index(test_support::read_text(repo.project / ".git" / "index")),
        cached(repo.must({"diff", "--cached", "--name-status"})),
        refs(repo.must({"for-each-ref"})) {}
  // Compares all five strings. The index is compared byte for byte, so even a rewrite that only
  // refreshes stat data counts as a change.
  friend bool operator==(const Untouched&, const Untouched&) = default;
  std::string head, branch, index, cached, refs;
};

class Snapshot : public ::testing::Test {
 protected:
  // Returns a value, so it can't use ASSERT, which needs a void function. A failed snapshot is
  // recorded by EXPECT and gives an empty string.
  std::string snap() {
    auto out = snapshot(repo.project, temp_root.path());
    EXPECT_TRUE(out) << out.error().text();
    EXPECT_TRUE(test_support::names_in(temp_root.path()).empty());
    return out ? *out : std::string();
  }

  TestRepository repo;
  test_support::TempDir temp_root;
};

TEST_F(Snapshot, HoldsEditsAndNewFilesAndChangesNothingInTheCheckout) {
  repo.write(".gitignore", "*.log\n");
  repo.write("staged.txt", "staged\n");
  repo.must({"add", "-A"});
  repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "ignore logs"});
  repo.write("README.md", "# app\nedited\n");
  repo.write("staged.txt", "staged and more\n");
  // From here the checkout holds each kind of work at once: a staged edit, an unstaged edit in
  // README.md, an untracked file in src and an ignored log. All but the log belong in the
  // snapshot.
  repo.must({"add", "staged.txt"});  // the index differs from HEAD
  repo.write("src/new.txt", "new\n");
  repo.write("debug.log", "ignored\n");
  const Untouched before(repo);

  const std::string commit = snap();
  EXPECT_EQ(Untouched(repo), before);
  EXPECT_NE(commit, before.head);
  // "^@" prints every parent, so equality with the old HEAD also proves there is no second one.
  EXPECT_EQ(repo.must({"rev-parse", commit + "^@"}), before.head);
  EXPECT_EQ(repo.must({"log", "-1", "--format=%an <%ae>|%cn <%ce>|%s", commit}),
            "Korvale <snapshot@korvale.invalid>|Korvale <snapshot@korvale.invalid>|"
            "Korvale snapshot: committed and uncommitted work");
  EXPECT_EQ(repo.must({"show", commit + ":README.md"}), "# app\nedited");
  EXPECT_EQ(repo.must({"show", commit + ":src/new.txt"}), "new");
  EXPECT_EQ(repo.must({"show", commit + ":staged.txt"}), "staged and more");
  EXPECT_EQ(repo.must({"ls-tree", "-r", "--name-only", commit}), ".gitignore\nREADME.md\nsrc/new.txt\nstaged.txt");
  // Attached to no branch: nothing names it.
  EXPECT_EQ(repo.must({"for-each-ref", "--contains", commit}), "");
}

TEST_F(Snapshot, NothingUncommittedIsHeadItself) {
  repo.write("ignored.tmp", "x\n");
  // The exclude rule keeps ignored.tmp out of "add -A". The tree written then equals HEAD's tree,
  // and snapshot returns HEAD without making a commit.
  repo.write(".git/info/exclude", "*.tmp\n");
  const Untouched before(repo);
  EXPECT_EQ(snap(), before.head);
  EXPECT_EQ(repo.must({"rev-list", "--all", "--count"}), "1");
  EXPECT_EQ(Untouched(repo), before);
}

// Seeding from the checkout's index fails here, so snapshot fills the temporary index with
// "read-tree HEAD" and runs "add -A" on that. The edit is still found, because it is read from the
// files on disk.
TEST_F(Snapshot, AnIndexThatIsALinkIsNotFollowedButHeadsTreeUsed) {
  repo.write("README.md", "# app\nedited\n");
  // The checkout's index swapped for a link to somewhere else: never read.
  const test_support::TempDir elsewhere;
  test_support::write_file(elsewhere / "index", "not an index");
  std::filesystem::rename(repo.project / ".git" / "index", repo.project / ".git" / "index.real");
  std::filesystem::create_symlink(elsewhere / "index", repo.project / ".git" / "index");
  const std::string commit = snap();
  EXPECT_EQ(repo.must({"show", commit + ":README.md"}), "# app\nedited");
  EXPECT_EQ(test_support::read_text(elsewhere / "index"), "not an index");
}

TEST_F(Snapshot, WorksInAWorktreeAndAgainAndAgain) {
  const auto tree = repo.temp / "tree";
  repo.must({"worktree", "add", "-q", "-b", "task", tree.string()});
  // In a worktree .git is a file and the index lies in the main repository's folder, which is why
  // snapshot asks git for the index path instead of assuming one.
  test_support::write_file(tree / "task.txt", "work\n");
  const std::string first = snap();
  auto second = snapshot(tree, temp_root.path());
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(TestRepository::must_in(tree, {"show", *second + ":task.txt"}), "work");
  // Still untracked: the file was added to the temporary index only.
  EXPECT_EQ(TestRepository::must_in(tree, {"status", "--porcelain"}), "?? task.txt");
  // The first snapshot was of the main checkout, which has no work of its own, so the worktree's
  // new file must not show up in it.
  EXPECT_EQ(first, repo.must({"rev-parse", "HEAD"}));
  EXPECT_TRUE(test_support::names_in(temp_root.path()).empty());
}

TEST_F(Snapshot, FailuresLeaveNothingBehind) {
  // A repository without commits: HEAD doesn't resolve, and snapshot stops before it makes a
  // temporary folder.
  const TestRepository empty(false);
  auto no_head = snapshot(empty.project, temp_root.path());
  ASSERT_FALSE(no_head);
  EXPECT_EQ(no_head.error().command, "rev-parse HEAD");

  // The private folder is made inside the root given, and a missing root is not created. That
  // failure comes from no git command, hence the name "snapshot".
  auto no_root = snapshot(repo.project, temp_root / "missing");
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.error().command, "snapshot");
  EXPECT_TRUE(test_support::names_in(temp_root.path()).empty());
}

TEST_F(Snapshot, SnapshotsAtOnceEachHaveTheirOwnIndex) {
  repo.write("README.md", "# app\nedited\n");
  repo.write("new.txt", "n\n");
  const Untouched before(repo);
  // Sized before the threads start, so each one writes to its own element and the vector never
  // moves them.
  std::vector<std::expected<std::string, layers::git::GitError>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&] { result = snapshot(repo.project, temp_root.path()); });
  }
  // Results are read only after every thread has ended. The ids aren't compared with each other,
  // since commits made in different seconds have different ids.
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(repo.must({"show", *result + ":new.txt"}), "n");
  }
  EXPECT_EQ(Untouched(repo), before);
  EXPECT_TRUE(test_support::names_in(temp_root.path()).empty());
}

TEST(SnapshotDefaultRoot, UsesTheSystemTempFolderAndCleansIt) {
  // Built before TMPDIR changes, so that nothing made for the repository at this point lands in
  // the folder checked below.
  TestRepository repo;
  const test_support::TempDir root;
  const test_support::ScopedEnv tmpdir("TMPDIR", root.path().string());
  repo.write("new.txt", "n\n");
  // The form without a root, which takes the folder from temp_directory_path and so follows
  // TMPDIR.
  auto commit = snapshot(repo.project);
  ASSERT_TRUE(commit) << commit.error().text();
  EXPECT_EQ(repo.must({"show", *commit + ":new.txt"}), "n");
  EXPECT_TRUE(test_support::names_in(root.path()).empty());
}

}  // namespace
}  // namespace layer_review
