/*
 * Checks status parsing on hand-built records, then runs the git-backed Project methods against a
 * real repository. The fixture builds a new repository for each of its tests and commits three
 * files, so a test begins with a clean worktree and makes just the changes it is about. Expected
 * values are written out in full, or taken from git itself through repo.git, which bypasses
 * Project.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "files/testing/git_test_repo.h"
#include "files/project.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;

// Feeds one record per status pair, with an empty prefix and a path without folders, so the map
// must hold exactly one entry.
TEST(FilesStatus, ReadsEveryStatusPairAsItsBadge) {
  const struct {
    const char* xy;
    Badge badge;
  } cases[] = {
      {"AD", Badge::Added},      {"RD", Badge::Renamed},    {"DD", Badge::Conflicted}, {"AA", Badge::Conflicted},
      {"UU", Badge::Conflicted}, {"AU", Badge::Conflicted}, {"UD", Badge::Conflicted}, {" M", Badge::Modified},
      {"MM", Badge::Modified},   {"??", Badge::Untracked},  {"A ", Badge::Added},      {" D", Badge::Deleted},
      {"D ", Badge::Deleted},    {"M ", Badge::Modified},   {" T", Badge::Modified},   {"DA", Badge::Deleted},
  };
  for (const auto& c : cases) {
    std::string record = std::string(c.xy) + " f.txt";
    // The NUL is pushed separately because a C string literal would end at it.
    record.push_back('\0');
    // A rename carries its old path as a second record. If the parser did not skip it, the map
    // would gain the key ".txt" and the size check would fail.
    if (c.xy[0] == 'R') record += std::string("old.txt") + '\0';
    const auto map = parse_status(record, "");
    ASSERT_EQ(map.size(), 1u) << c.xy;
    EXPECT_EQ(map.at("f.txt"), c.badge) << c.xy;
  }
}

TEST(FilesStatus, FoldersCarryModifiedAndPathsOutsideThePrefixAreDropped) {
  std::string out;
  // "x" is too short to be a record and must vanish without a trace, as must the path under
  // "other/".
  for (const char* r : {" M sub/a/b/c.txt", "?? sub/a/new.txt", " M other/x.txt", "x"}) out += std::string(r) + '\0';
  const auto map = parse_status(out, "sub/");
  // Folder "a" is Modified although one of the two files in it is untracked: folders do not take
  // over the badge of their files.
  EXPECT_EQ(map, (BadgeMap{{"a", Badge::Modified},
                           {"a/b", Badge::Modified},
                           {"a/b/c.txt", Badge::Modified},
                           {"a/new.txt", Badge::Untracked}}));
}

// The committed .gitignore hides *.log files, which the badge and listing tests rely on.
class FilesGit : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.init();
    repo.write(".gitignore", "*.log\n");
    repo.write("a/b/c.txt", "one\n");
    repo.write("keep.txt", "keep\n");
    repo.commit_all();
  }
  GitRepo repo;
};

TEST_F(FilesGit, BadgesAgreeWithGitStatus) {
  repo.write("a/b/c.txt", "two\n");
  repo.write("a/new.txt", "new\n");
  repo.write("a/debug.log", "ignored\n");
  const Project project{repo.path()};
  EXPECT_EQ(project.badges(), (BadgeMap{{"a", Badge::Modified},
                                        {"a/b", Badge::Modified},
                                        {"a/b/c.txt", Badge::Modified},
                                        {"a/new.txt", Badge::Untracked}}));
  // The listing shows what git shows: the ignored file is not there.
  auto listing = project.list("a");
  ASSERT_TRUE(listing);
  std::vector<std::string> paths;
  for (const auto& e : listing->entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a/b", "a/new.txt"}));
  const auto porcelain = repo.git({"status", "--porcelain=v1", "-z", "--untracked-files=all"}).stdout_data;
  // The project is the repository's top folder, so its prefix is empty and git's raw output must
  // parse to the same map.
  EXPECT_EQ(parse_status(porcelain, ""), project.badges());
}

// keep.txt changes too, but lies outside sub, so it must not show; the remaining key has lost its
// "sub/".
TEST_F(FilesGit, ASubfolderProjectSeesItsOwnPathsOnly) {
  repo.write("sub/x.txt", "x\n");
  repo.commit_all();
  repo.write("sub/x.txt", "changed\n");
  repo.write("keep.txt", "changed\n");
  EXPECT_EQ(Project{repo / "sub"}.badges(), (BadgeMap{{"x.txt", Badge::Modified}}));
}

// git mv stages the rename, so status reports "R " with both paths and only the new one becomes a
// key.
TEST_F(FilesGit, AStagedRenameIsOneBadgeOnTheNewPath) {
  repo.git({"mv", "keep.txt", "moved.txt"});
  EXPECT_EQ(Project{repo.path()}.badges(), (BadgeMap{{"moved.txt", Badge::Renamed}}));
}

// The plain folder is separate from the fixture's repository. Git fails there, and both methods
// answer with an empty result instead of an error.
TEST_F(FilesGit, OutsideARepositoryThereAreNoBadgesOrRoots) {
  test_support::TempDir plain;
  test_support::write_file(plain / "x.txt", "x");
  EXPECT_TRUE(Project{plain.path()}.badges().empty());
  EXPECT_TRUE(Project{plain.path()}.root_commits().empty());
}

TEST_F(FilesGit, DiffsAnUntrackedFileAgainstNothing) {
  repo.write("fresh.txt", "hello\n");
  const Project project{repo.path()};
  auto diff = project.diff("fresh.txt", false);
  ASSERT_TRUE(diff) << diff.error().text();
  EXPECT_NE(diff->find("+hello"), std::string::npos);
  EXPECT_NE(diff->find("/dev/null"), std::string::npos);
  // Comparing the whole expected with a string also demands success. The index knows nothing of
  // the file, so the staged diff is empty.
  EXPECT_EQ(project.diff("fresh.txt", true), std::string());
}

// Follows one change through the index: staging moves it from the unstaged diff to the staged one,
// and unstaging takes it out again.
TEST_F(FilesGit, DiffsAndStagesTrackedChanges) {
  repo.write("a/b/c.txt", "two\n");
  const Project project{repo.path()};
  auto unstaged = project.diff("a/b/c.txt", false);
  ASSERT_TRUE(unstaged);
  EXPECT_NE(unstaged->find("-one\n+two"), std::string::npos);
  EXPECT_EQ(project.diff("a/b/c.txt", true), std::string());
  ASSERT_TRUE(project.stage("a/b/c.txt"));
  EXPECT_EQ(project.diff("a/b/c.txt", false), std::string());
  EXPECT_NE(project.diff("a/b/c.txt", true)->find("+two"), std::string::npos);
  ASSERT_TRUE(project.unstage("a/b/c.txt"));
  EXPECT_EQ(project.diff("a/b/c.txt", true), std::string());
}

// 4 MiB is 4,194,304 bytes, so 5,000,000 is refused and 2,000,000 passes.
TEST_F(FilesGit, TheDiffSizeRefusalNamesItsRealLimit) {
  repo.write("big.txt", std::string(5'000'000, 'x'));
  repo.write("medium.txt", std::string(2'000'000, 'x'));
  const Project project{repo.path()};
  auto refused = project.diff("big.txt", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "big.txt is larger than 4 MiB");
  EXPECT_TRUE(project.diff("medium.txt", false));
}

// Read as a pattern, "star*.txt" would match starfish.txt as well; only the file with that exact
// name may be staged.
TEST_F(FilesGit, StagingTakesPathsLiterally) {
  repo.write("star*.txt", "s");
  repo.write("starfish.txt", "f");
  const Project project{repo.path()};
  ASSERT_TRUE(project.stage("star*.txt"));
  const auto staged = repo.git({"diff", "--cached", "--name-only"}).stdout_data;
  EXPECT_EQ(staged, "star*.txt\n");
  // path() refuses an absolute path before git is run, so the error kind is Outside rather than a
  // git message.
  EXPECT_EQ(project.stage("/etc/hosts").error().kind(), FilesError::Kind::Outside);
  auto missing = project.stage("nothing-here.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("git: fatal:")) << missing.error().text();
}

TEST_F(FilesGit, RootCommitsAreSortedAndDistinct) {
  const Project project{repo.path()};
  // Keeps the 40 hexadecimal digits of the id and drops the newline after them.
  const std::string first = repo.git({"rev-parse", "HEAD"}).stdout_data.substr(0, 40);
  repo.git({"checkout", "-q", "--orphan", "other"});
  repo.commit_all("second root");
  const std::string second = repo.git({"rev-parse", "HEAD"}).stdout_data.substr(0, 40);
  // The second root is now reachable from a branch and from a tag, yet must be listed once.
  repo.git({"tag", "t1"});
  std::vector<std::string> expected = {first, second};
  // Commit ids have no predictable order, so the expected list is sorted like the result.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(project.root_commits(), expected);
}

}  // namespace
}  // namespace files
