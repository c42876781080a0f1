/*
 * Pins down the revision tags, lower_case and the file operations of Project: resolving, reading,
 * writing and listing. Each test works in its own temporary folder and compares error texts or
 * kinds as well as results, so a changed message can fail here too. Limits are tried at the exact
 * value and one above it. The write tests chain calls, since the revision returned by one write is
 * what the next one must present.
 */
#include "files/project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "files/testing/git_test_repo.h"
#include "test_support/test_support.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

// The first tag is the hash's start value, as no byte is mixed in. For byte tags, 3 s and 5 ns
// become 3000000005, while a negative second or a nanosecond part of 1,000,000,000 turns the whole
// time into 0.
TEST(FilesRevision, IsTheFnv1aOfTheBytes) {
  EXPECT_EQ(revision(""), "fnv1a-cbf29ce484222325");
  EXPECT_EQ(revision("a"), "fnv1a-af63dc4c8601ec8c");
  EXPECT_EQ(revision("foobar"), "fnv1a-85944171f73967e8");
  EXPECT_EQ(byte_revision(12, 3, 5), "12-3000000005");
  EXPECT_EQ(byte_revision(0, -1, 5), "0-0");
  EXPECT_EQ(byte_revision(7, 1, 1'000'000'000), "7-0");
  // This time in nanoseconds is about 9e27, far beyond 64 bits.
  EXPECT_EQ(byte_revision(1, 9'000'000'000'000'000'000, 999'999'999), "1-9000000000000000000999999999");
}

TEST(FilesPath, ConfinesRelativePathsToTheProject) {
  TempDir dir;
  const Project project{dir.path()};
  EXPECT_EQ(project.path(""), dir.path());
  EXPECT_EQ(project.path("./a/b"), dir / "a/b");
  // "a/../b" would end up inside the project and is still refused, so the rule is stricter than a
  // check of where the path leads.
  for (const char* outside : {"/etc/passwd", "../x", "a/../../x", "a/../b"}) {
    auto refused = project.path(outside);
    ASSERT_FALSE(refused) << outside;
    EXPECT_EQ(refused.error().text(), std::string(outside) + " is outside the project");
  }
}

// alias.txt points to a file within the project and is refused just like the link that leads out
// of it.
TEST(FilesPath, NothingGoesThroughASymbolicLinkBelowTheProject) {
  TempDir dir;
  TempDir elsewhere;
  write_file(elsewhere / "secret.txt", "s");
  fs::create_directory_symlink(elsewhere.path(), dir / "link");
  write_file(dir / "file.txt", "f");
  fs::create_symlink(dir / "file.txt", dir / "alias.txt");
  const Project project{dir.path()};
  EXPECT_EQ(project.read("alias.txt").error(), FilesError::symbolic_link("alias.txt"));
  EXPECT_EQ(project.read("link/secret.txt").error().text(),
            "link/secret.txt is a symbolic link; open its target instead");
  EXPECT_EQ(project.write("link/new.txt", "x", "").error(), FilesError::symbolic_link("link/new.txt"));
  // The refusal has to come before anything is created behind the link.
  EXPECT_FALSE(fs::exists(elsewhere / "new.txt"));
  // The project folder itself may be a link.
  fs::create_directory_symlink(dir.path(), elsewhere / "project");
  // Links are refused only below the project folder; the folder's own path may contain one.
  EXPECT_EQ(Project{elsewhere / "project"}.read("file.txt")->text, "f");
}

TEST(FilesWrite, WritesOnlyOverTheRevisionThatWasRead) {
  TempDir dir;
  const Project project{dir.path()};
  // An empty revision says that the file must not exist yet; the missing folders a and b are made
  // on the way.
  auto created = project.write("a/b/new.txt", "hello", "");
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(*created, revision("hello"));
  EXPECT_EQ(read_text(dir / "a/b/new.txt"), "hello");
  // Even identical content is refused, because the file now exists and the empty revision no
  // longer fits.
  EXPECT_EQ(project.write("a/b/new.txt", "hello", "").error(), FilesError::changed("a/b/new.txt"));

  auto stale = project.write("a/b/new.txt", "other", revision("something else"));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(), "a/b/new.txt changed on disk since it was opened; reload it before saving");
  EXPECT_EQ(read_text(dir / "a/b/new.txt"), "hello");
  // The tag returned by the first write serves as the base for the next, with no read between
  // them.
  EXPECT_EQ(project.write("a/b/new.txt", "second", *created), revision("second"));
}

// The content is one byte over the limit in both refusals. With a wrong revision the answer is
// Changed, with the right one it is the size, and exactly kTextLimit bytes are accepted.
TEST(FilesWrite, TheRevisionCheckComesBeforeTheSizeCheck) {
  TempDir dir;
  const Project project{dir.path()};
  write_file(dir / "f.txt", "old");
  const std::string huge(kTextLimit + 1, 'x');
  EXPECT_EQ(project.write("f.txt", huge, "fnv1a-0000000000000000").error().kind(), FilesError::Kind::Changed);
  EXPECT_EQ(project.write("f.txt", huge, revision("old")).error().text(), "f.txt is larger than 1 MiB");
  EXPECT_TRUE(project.write("f.txt", std::string(kTextLimit, 'x'), revision("old")));
}

TEST(FilesRead, ReadsTextWithItsRevision) {
  TempDir dir;
  const Project project{dir.path()};
  write_file(dir / "exact.txt", std::string(kTextLimit, 'a'));
  write_file(dir / "over.txt", std::string(kTextLimit + 1, 'a'));
  // 0xE9 is é in Latin-1; in UTF-8 it opens a three-byte sequence that is missing here.
  write_file(dir / "latin1.txt", "caf\xe9");
  write_file(dir / "empty.txt", "");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(project.read("exact.txt")->revision, revision(std::string(kTextLimit, 'a')));
  EXPECT_EQ(project.read("over.txt").error().text(), "over.txt is larger than 1 MiB");
  EXPECT_EQ(project.read("latin1.txt").error().text(), "latin1.txt is not UTF-8 text");
  // A folder is reported in the same words as a missing file.
  EXPECT_EQ(project.read("folder").error().text(), "folder does not exist");
  EXPECT_EQ(project.read("nothing.txt").error().text(), "nothing.txt does not exist");
  EXPECT_EQ(*project.read("empty.txt"), (TextFile{"", "fnv1a-cbf29ce484222325"}));
}

TEST(FilesReadBytes, ReadsPiecesAndSkipsAKnownCopy) {
  TempDir dir;
  const Project project{dir.path()};
  write_file(dir / "media.bin", "0123456789");
  auto whole = project.read_bytes("media.bin", 0, 4, std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->data, "0123");
  EXPECT_EQ(whole->size, 10u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "media.bin").c_str(), &st), 0);
  // The tag can be rebuilt from stat alone, without the file's content.
  EXPECT_EQ(whole->revision, byte_revision(10, st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
  // Only two bytes remain from offset 8, so a request for 100 returns a short piece instead of an
  // error.
  EXPECT_EQ(project.read_bytes("media.bin", 8, 100, std::nullopt)->data, "89");
  // When the caller already holds this revision, the data stays empty but the size is still given.
  const auto known = project.read_bytes("media.bin", 0, 100, whole->revision);
  EXPECT_EQ(known->data, "");
  EXPECT_EQ(known->size, 10u);
  // An offset exactly at the end is valid and yields nothing.
  EXPECT_EQ(project.read_bytes("media.bin", 10, 100, std::nullopt)->data, "");
  EXPECT_EQ(project.read_bytes("media.bin", 0, 0, std::nullopt)->data, "");
  EXPECT_EQ(project.read_bytes("gone.bin", 0, 1, std::nullopt).error().kind(), FilesError::Kind::Missing);
}

// Marks folders with a trailing slash, so one comparison checks order and kind together.
std::vector<std::string> names(const Listing& listing) {
  std::vector<std::string> out;
  for (const auto& e : listing.entries) out.push_back(e.path + (e.dir ? "/" : ""));
  return out;
}

TEST(FilesList, FoldersFirstThenNamesWithoutCaseAndIgnoredFilesLeftOut) {
  TempDir dir;
  for (const char* f : {"B.txt", "a.txt", ".env", "debug.log", "src/main.c", "src/out.log"}) write_file(dir / f, "x");
  // This .git is an empty folder and no working repository, yet the .gitignore rules apply and
  // .git itself is not listed.
  fs::create_directories(dir / ".git");
  write_file(dir / ".gitignore", "*.log\n");
  fs::create_directory_symlink(dir / "src", dir / "linked");
  const Project project{dir.path()};
  auto listing = project.list("");
  ASSERT_TRUE(listing);
  // By bytes "B.txt" would come before "a.txt", since B is 0x42 and a is 0x61. The link to a
  // folder has no slash and sorts among the files.
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"src/", ".env", ".gitignore", "a.txt", "B.txt", "linked"}));
  EXPECT_FALSE(listing->truncated);
  // The pattern in the top .gitignore also hides src/out.log.
  EXPECT_EQ(names(*project.list("src/")), (std::vector<std::string>{"src/main.c"}));
  EXPECT_EQ(project.list("a.txt").error().text(), "a.txt does not exist");
}

// Exactly kListingLimit entries are a complete listing; one more gives the same number of entries
// but sets truncated.
TEST(FilesList, StopsAtFiveThousandEntries) {
  for (std::size_t count : {kListingLimit, kListingLimit + 1}) {
    TempDir dir;
    for (std::size_t i = 0; i < count; ++i) {
      std::FILE* f = std::fopen((dir / ("f" + std::to_string(i))).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    auto listing = Project{dir.path()}.list("");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->entries.size(), kListingLimit);
    EXPECT_EQ(listing->truncated, count > kListingLimit);
  }
}

TEST(FilesLowerCase, UsesTheFullUnicodeMapping) {
  EXPECT_EQ(lower_case("ÄBC"), "äbc");
  // U+0130 becomes two code points, i and the combining dot U+0307, so lower-casing can change the
  // number of characters.
  EXPECT_EQ(lower_case("\xC4\xB0x"), "i\xCC\x87x");  // U+0130
  // A byte that is not UTF-8 passes through unchanged.
  EXPECT_EQ(lower_case("\xff"), "\xff");
}

TEST(FilesMentions, ListsTrackedAndUntrackedFilesThatAreNotIgnored) {
  testing::GitRepo repo;
  // Before init there is no repository, and the answer is an empty list.
  EXPECT_TRUE(Project{repo.path()}.files(10).empty());
  repo.init();
  repo.write(".gitignore", "*.log\n");
  repo.write("b.txt", "b");
  repo.commit_all();
  repo.write("a.txt", "a");
  repo.write("z.log", "z");
  EXPECT_EQ(Project{repo.path()}.files(10), (std::vector<std::string>{".gitignore", "a.txt", "b.txt"}));
  // The limit applies to the merged, sorted list: the untracked a.txt takes a place and the
  // tracked b.txt drops out.
  EXPECT_EQ(Project{repo.path()}.files(2), (std::vector<std::string>{".gitignore", "a.txt"}));
}

}  // namespace
}  // namespace files
