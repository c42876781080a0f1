/*
 * Runs changes() and lines_changed() on real git repositories and compares the results with counts
 * and line ranges worked out by hand. The fixture records the first commit as `base`; a test that
 * needs its own files on the old side commits them and then moves `base` to the new HEAD. Lists
 * are checked by index in places, which relies on changes() returning them in path order.
 */
#include "layer_review/analysis/changes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "layers/testing/test_repository.h"

namespace layer_review {
namespace {

using layers::testing::TestRepository;

class Changes : public ::testing::Test {
 protected:
  // The commit id is stored, not the word HEAD, so commits made later in a test still count as
  // changes against it.
  void SetUp() override { base = repo.must({"rev-parse", "HEAD"}); }

  void commit(const std::string& message) {
    repo.must({"add", "-A"});
    // The identity is given on the command line so that the commit works on a machine with no git
    // user set up.
    repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", message});
  }

  std::vector<FileChange> files() {
    auto out = changes(repo.project, base);
    // The message is evaluated only when the check fails, so error() is not called on a good
    // result. The test then goes on with an empty list.
    EXPECT_TRUE(out) << out.error().text();
    return out ? *out : std::vector<FileChange>{};
  }

  // The pointer leads into `list`, so keep the list in a variable; a pointer found in a temporary
  // would dangle. A missing path records a failure and gives null, which is why callers assert
  // before they dereference.
  const FileChange* find(const std::vector<FileChange>& list, const std::string& path) {
    for (const FileChange& file : list) {
      if (file.path == path) return &file;
    }
    ADD_FAILURE() << "no change listed for " << path;
    return nullptr;
  }

  TestRepository repo;
  std::string base;
};

TEST_F(Changes, CheckoutLikeItsBaseHasNone) { EXPECT_TRUE(files().empty()); }

TEST_F(Changes, CountsAgreeWithGitsNumstat) {
  repo.write("src/one.txt", "a\nb\nc\n");
  repo.write("src/two.txt", "1\n2\n3\n4\n5\n6\n");
  commit("two files");
  repo.write("src/two.txt", "1\nTWO\n3\n5\n6\nseven\n");
  repo.write("README.md", "# app\nmore\n");
  commit("edits");
  repo.write("src/one.txt", "a\nc\n");  // uncommitted, still part of the diff

  const auto list = files();
  std::map<std::string, std::pair<uint32_t, uint32_t>> ours;
  for (const FileChange& file : list) ours[file.path] = {file.added, file.removed};
  std::map<std::string, std::pair<uint32_t, uint32_t>> gits;
  // The text form of numstat goes through parse_numstat, while changes() reads the NUL-separated
  // form, so two separate readers have to agree. There is no rename here, whose counts changes()
  // would leave at 0.
  for (const NumstatEntry& entry : parse_numstat(repo.must({"diff", "--numstat", "-M", base}))) {
    gits[entry.path] = {entry.added, entry.removed};
  }
  EXPECT_EQ(ours, gits);
  EXPECT_EQ(ours.size(), 3u);
  const FileChange* two = find(list, "src/two.txt");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->kind, ChangeKind::Added);
  // A file new since base has the header "@@ -0,0 +1,6 @@"; the old side's length 0 is raised to
  // 1, giving 0 to 1.
  EXPECT_EQ(two->hunks, (std::vector<LineRange>{{0, 1}}));
  const FileChange* readme = find(list, "README.md");
  ASSERT_NE(readme, nullptr);
  EXPECT_EQ(readme->kind, ChangeKind::Modified);
  EXPECT_EQ(readme->hunks, (std::vector<LineRange>{{1, 2}}));
  EXPECT_FALSE(readme->uncommitted);
  const FileChange* one = find(list, "src/one.txt");
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->uncommitted);
}

TEST_F(Changes, KindsOfRenamedBinaryDeletedAndEditedFiles) {
  std::string long_text;
  // Forty lines, so that the file with one line more is still similar enough for git to pair the
  // two names as a rename.
  for (int k = 0; k < 40; ++k) long_text += "line " + std::to_string(k) + "\n";
  repo.write("old.txt", long_text);
  repo.write("gone.txt", "x\ny\n");
  repo.write("tracked.txt", "1\n2\n3\n");
  commit("fixture");
  base = repo.must({"rev-parse", "HEAD"});

  repo.must({"mv", "old.txt", "new.txt"});
  repo.write("new.txt", long_text + "one more\n");
  // The explicit length keeps the NUL bytes, at which a plain literal would end. They make git
  // treat the file as binary, with "-" in place of both counts.
  repo.write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  repo.must({"rm", "-q", "gone.txt"});
  commit("rename, binary, delete");
  repo.write("tracked.txt", "1\n2\nthree\n");  // edited, not committed
  repo.write("notes/todo.txt", "a\nb\nc");      // untracked, three lines

  const auto list = files();
  std::vector<std::string> paths;
  for (const FileChange& file : list) paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"gone.txt", "image.png", "new.txt", "notes/todo.txt", "tracked.txt"}));

  // No ranges for a deleted file: its patch names /dev/null as the new side, which has no "b/"
  // prefix, so its hunks are passed over.
  EXPECT_EQ(list[0], (FileChange{"gone.txt", ChangeKind::Deleted, 0, 2, {}, false}));
  EXPECT_EQ(list[1], (FileChange{"image.png", ChangeKind::Added, 0, 0, {}, false}));
  // A rename keeps 0 and 0 but has its hunk's commit-side range.
  EXPECT_EQ(list[2], (FileChange{"new.txt", ChangeKind::Renamed, 0, 0, {{40, 41}}, false}));
  // The last line has no newline and still counts, hence 3.
  EXPECT_EQ(list[3], (FileChange{"notes/todo.txt", ChangeKind::Added, 3, 0, {}, true}));
  EXPECT_EQ(list[4], (FileChange{"tracked.txt", ChangeKind::Modified, 1, 1, {{3, 4}}, true}));
}

TEST_F(Changes, NamesWithArrowsQuotesTabsAndNewLinesStayWhole) {
  const std::vector<std::string> names{"a -> b.txt", "quo\"te.txt", "tab\there.txt", "new\nline.txt",
                                       "na\xc3\xafve.txt", "back\\slash.txt", "trailing space "};
  for (const std::string& name : names) repo.write(name, "one\n");
  commit("odd names");
  base = repo.must({"rev-parse", "HEAD"});
  for (const std::string& name : names) repo.write(name, "one\ntwo\n");
  commit("edited");
  // One more line each, uncommitted, and an untracked file of each kind.
  for (const std::string& name : names) {
    repo.write(name, "one\ntwo\nthree\n");
    // The status pass uses -uall, so each file in the new folder is listed by itself; without it
    // git would list only "new/".
    repo.write("new/" + name, "x\n");
  }

  const auto list = files();
  ASSERT_EQ(list.size(), 2 * names.size());
  for (const std::string& name : names) {
    const FileChange* edited = find(list, name);
    ASSERT_NE(edited, nullptr);
    // The committed and the uncommitted line merge into one diff against base, "@@ -1,0 +2,2 @@":
    // two lines added, range 1 to 2.
    EXPECT_EQ(*edited, (FileChange{name, ChangeKind::Modified, 2, 0, {{1, 2}}, true})) << name;
    const FileChange* fresh = find(list, "new/" + name);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(*fresh, (FileChange{"new/" + name, ChangeKind::Added, 1, 0, {}, true})) << name;
  }
}

TEST_F(Changes, StagedRenameOfAnOddNameIsOneRenamedEntry) {
  repo.write("old -> \"name\"\t.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  commit("odd");
  base = repo.must({"rev-parse", "HEAD"});
  repo.must({"mv", "old -> \"name\"\t.txt", "new\nname -> x.txt"});
  // Checks the premise that git itself reports a staged rename; otherwise the test would pass
  // through another path.
  ASSERT_NE(repo.must({"status", "--porcelain"}).find("R  "), std::string::npos);

  const auto list = files();
  ASSERT_EQ(list.size(), 1u);
  // The content is unchanged, so the patch has no hunk. The uncommitted flag is found under the
  // new name, which proves that the status reader kept that one and skipped the old.
  EXPECT_EQ(list[0], (FileChange{"new\nname -> x.txt", ChangeKind::Renamed, 0, 0, {}, true}));
}

TEST_F(Changes, AddedLineThatLooksLikeAHeaderStaysInItsFile) {
  repo.write("a.txt", "1\n2\n3\n4\n5\n");
  repo.write("b.txt", "1\n");
  commit("two");
  base = repo.must({"rev-parse", "HEAD"});
  // The added line shows as "+++ b/b.txt" in the patch; a.txt's second hunk follows it.
  repo.write("a.txt", "1\n++ b/b.txt\n2\n3\n4\nfive\n");
  repo.write("b.txt", "1\n2\n3\n");

  const auto list = files();
  ASSERT_EQ(list.size(), 2u);
  // "@@ -1,0 +2 @@" gives 1 to 2 and "@@ -5 +6 @@" gives 5 to 6. Were the added line taken for a
  // header, the second range would land in b.txt.
  EXPECT_EQ(list[0].hunks, (std::vector<LineRange>{{1, 2}, {5, 6}}));
  EXPECT_EQ(list[1].hunks, (std::vector<LineRange>{{1, 2}}));
}

TEST_F(Changes, UntrackedFifoLinkAndBrokenTextCountNothingAndNeverHang) {
  // Opening a FIFO to read blocks until a writer comes, so counting its lines like a plain file's
  // would hang the test.
  ASSERT_EQ(::mkfifo((repo.project / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(repo.project / "README.md", repo.project / "link");
  repo.write("latin1.txt", "caf\xe9\n");
  // The first line is complete and valid, yet the broken end makes the whole file count 0.
  repo.write("split.txt", "\xe2\x82\xac\n\xe2\x82");  // a character cut at the end

  // Git lists no FIFO; the link and the two files that are not UTF-8 text are
  // listed with 0 lines.
  const auto list = files();
  ASSERT_EQ(list.size(), 3u);
  for (const FileChange& file : list) {
    EXPECT_EQ(file.kind, ChangeKind::Added) << file.path;
    EXPECT_EQ(file.added, 0u) << file.path;
    EXPECT_TRUE(file.uncommitted) << file.path;
  }
}

TEST_F(Changes, FailureOfTheFirstCommandAndNoPartialList) {
  auto out = changes(repo.project, "no-such-revision");
  ASSERT_FALSE(out);
  // All three diff passes fail on this base. The name-status pass is looked at first, whichever
  // ends first, so the reported command is always the same.
  EXPECT_EQ(out.error().command, "diff --name-status -z -M --end-of-options no-such-revision");
  EXPECT_NE(out.error().text().find("failed: "), std::string::npos);

  // A base shaped like an option stays a revision: nothing is written.
  auto option = changes(repo.project, "--output=written.txt");
  EXPECT_FALSE(option);
  EXPECT_FALSE(std::filesystem::exists(repo.project / "written.txt"));

  const test_support::TempDir empty;
  EXPECT_FALSE(changes(empty.path(), "HEAD"));
}

}  // namespace
}  // namespace layer_review

namespace layer_review {
namespace {

TEST(LinesChanged, SumsTheNumstatSinceTheMergeBase) {
  TestRepository repo;
  const std::string base = repo.must({"rev-parse", "HEAD"});
  std::string ten;
  for (int k = 0; k < 10; ++k) ten += std::to_string(k) + "\n";
  repo.write("a.rs", "x\ny\n");
  repo.must({"add", "-A"});
  repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "a"});
  const std::string from = repo.must({"rev-parse", "HEAD"});
  repo.must({"switch", "-q", "-c", "work"});
  repo.write("a.rs", ten);
  // The length is needed because the text starts with a NUL and would otherwise be empty. As a
  // binary file it adds nothing to the sums.
  repo.write("b.png", std::string("\0\1\2\3", 4));
  repo.must({"add", "-A"});
  repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "b"});
  // Work on the other side after the fork counts nothing.
  repo.must({"switch", "-q", "main"});
  repo.write("c.txt", "1\n2\n3\n");
  repo.must({"add", "-A"});
  repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "c"});

  auto sums = lines_changed(repo.project, from, "work");
  ASSERT_TRUE(sums) << sums.error().text();
  // a.rs goes from two lines to ten different ones, so 10 are added and 2 removed.
  EXPECT_EQ(*sums, (std::pair<std::uint64_t, std::uint64_t>{10, 2}));
  EXPECT_EQ(*lines_changed(repo.project, base, base), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_FALSE(lines_changed(repo.project, "nope", "work"));
}

}  // namespace
}  // namespace layer_review
