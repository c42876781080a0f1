/*
 * Runs the shared-files functions against temporary project folders and checks the returned
 * FilesError, often down to its exact sentence, as well as what is left on disk. Pieces go through
 * append and then finish, whole files through share_path or share_bytes, and the results are read
 * back by path. The name functions are checked with plain strings and need no folder. Sentences,
 * paths and sizes are spelled out here, so a change to a limit, a wording or the area's place has
 * to be made in these tests too.
 */
#include "files/shared.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "test_support/test_support.h"

namespace files::shared {
namespace {

namespace fs = std::filesystem;
using test_support::names_in;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

TEST(SharedArea, IsMadeOnceWithItsIgnoreFile) {
  TempDir project;
  auto area = folder(project.path());
  ASSERT_TRUE(area) << area.error().text();
  EXPECT_EQ(*area, project / ".korvale/files");
  EXPECT_EQ(read_text(*area / ".gitignore"), kIgnoreText);
  // Pins the exact text: 62 characters and a newline for the comment line, then "*" and a newline,
  // 62 + 1 + 1 + 1 = 65.
  EXPECT_EQ(kIgnoreText.size(), 65u);
  // An ignore file that already exists belongs to the user, so a second call must leave its
  // content as it is.
  write_file(*area / ".gitignore", "mine\n");
  ASSERT_TRUE(folder(project.path()));
  EXPECT_EQ(read_text(*area / ".gitignore"), "mine\n");
}

TEST(SharedArea, RefusesLinksAndFilesWhereItsFoldersBelong) {
  TempDir project;
  TempDir elsewhere;
  // The link leads to a real, empty folder, so following it would succeed and leave files there;
  // the emptiness check below would show that.
  fs::create_directory_symlink(elsewhere.path(), project / ".korvale");
  EXPECT_EQ(folder(project.path()).error(), FilesError::in_the_way((project / ".korvale").string()));
  EXPECT_EQ(folder(project.path()).error().text(), (project / ".korvale").string() + " is a symbolic link");
  EXPECT_EQ(share_bytes(project.path(), "a.txt", "x").error().text(), (project / ".korvale").string() + " is a symbolic link");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  TempDir second;
  // Here ".korvale" is a real folder and the second component is the obstacle, which gives a
  // different kind of error from the link above.
  write_file(second / ".korvale/files", "not a folder");
  EXPECT_EQ(folder(second.path()).error().kind(), FilesError::Kind::NotAFolder);
  EXPECT_EQ(folder(second.path()).error().text(), (second / ".korvale/files").string() + " is not a folder");
}

TEST(SharedArea, NeverWritesThroughALinkInsideIt) {
  TempDir project;
  TempDir elsewhere;
  fs::create_directories(project / ".korvale/files");
  // Both links dangle: their targets do not exist, so opening either for writing through the link
  // would create a file in `elsewhere`. Its emptiness is what proves the refusal.
  fs::create_symlink(elsewhere / "ignore", project / ".korvale/files/.gitignore");
  // Upload "up" is stored in ".up.partial", so this link sits exactly where append would put the
  // piece.
  fs::create_symlink(elsewhere / "piece", project / ".korvale/files/.up.partial");
  EXPECT_FALSE(append(project.path(), "up", 0, "data"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(SharedUploads, UploadIdsAreLettersDigitsAndDashes) {
  TempDir project;
  // An empty id, one character past the limit of 64, a character outside the set, and a path that
  // would lead out of the area.
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a_b"), std::string("../x")}) {
    EXPECT_EQ(append(project.path(), bad, 0, "x").error().text(), "the upload has no usable name") << bad;
  }
  EXPECT_TRUE(append(project.path(), std::string(64, 'a'), 0, "x"));
}

TEST(SharedUploads, PiecesMustArriveInOrder) {
  TempDir project;
  ASSERT_TRUE(append(project.path(), "up", 0, "0123456789"));
  ASSERT_TRUE(append(project.path(), "up", 10, "abcdefghij"));
  ASSERT_TRUE(append(project.path(), "up", 20, "ABCDEFGHIJ"));
  EXPECT_EQ(fs::file_size(project / ".korvale/files/.up.partial"), 30u);
  // 30 bytes are stored, so the next piece has to start at 30. An offset of 25 is refused although
  // it lies inside what has arrived, and the refusal must not touch the stored bytes, as the read
  // after finish shows.
  EXPECT_EQ(append(project.path(), "up", 25, "late").error().kind(), FilesError::Kind::PieceMissing);
  EXPECT_EQ(append(project.path(), "up", 25, "late").error().text(), "a piece of the file went missing; share it again");
  auto done = finish(project.path(), "up", "../x/a:b?.txt");
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(*done, project / ".korvale/files/a_b_.txt");
  EXPECT_EQ(read_text(*done), "0123456789abcdefghijABCDEFGHIJ");
  // The first finish used up the piece file, so the same id has nothing left to finish.
  EXPECT_EQ(finish(project.path(), "up", "again.txt").error(), FilesError::never_arrived());
  EXPECT_EQ(finish(project.path(), "up", "again.txt").error().text(), "the file never arrived; share it again");
}

TEST(SharedUploads, FiftyMegabytesAndNotOneByteMore) {
  TempDir project;
  // The limit applies to offset plus length: one byte at offset 52'428'800 is one too many, even
  // with nothing stored yet.
  EXPECT_EQ(append(project.path(), "big", kMaxBytes, "x").error(), FilesError::too_large("the file", "50 MB"));
  EXPECT_EQ(append(project.path(), "big", kMaxBytes, "x").error().text(), "the file is larger than 50 MB");
  // UINT64_MAX plus one byte wraps round to 0, so a check that simply adds the two would let this
  // through.
  EXPECT_EQ(append(project.path(), "big", UINT64_MAX, "x").error().text(), "the file is larger than 50 MB");
  const std::string half(kMaxBytes / 2, 'x');
  ASSERT_TRUE(append(project.path(), "big", 0, half));
  ASSERT_TRUE(append(project.path(), "big", half.size(), half));
  // An empty piece at the limit leaves the total at exactly 52'428'800 bytes, which is still
  // allowed.
  EXPECT_EQ(append(project.path(), "big", kMaxBytes, "").has_value(), true);
}

TEST(SharedUploads, SameBytesAreSharedOnceAndNamesAreMadeUnique) {
  TempDir project;
  const auto first = share_bytes(project.path(), "notes.txt", "one");
  // Identical content gives back the first file's path, and the new name is not used.
  const auto again = share_bytes(project.path(), "other name.txt", "one");
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*again, *first);
  // The content differs but the name is taken, so a number goes in before the extension, counting
  // from 2.
  EXPECT_EQ(share_bytes(project.path(), "notes.txt", "two").value(), project / ".korvale/files/notes (2).txt");
  EXPECT_EQ(share_bytes(project.path(), "notes.txt", "three").value(), project / ".korvale/files/notes (3).txt");
  EXPECT_EQ(names_in(project / ".korvale/files"),
            (std::vector<std::string>{".gitignore", "notes (2).txt", "notes (3).txt", "notes.txt"}));
}

// Windows device names get a "_" after the stem; "COM0" is not among them here and stays. When a
// name is too long the stem is cut and the extension kept: 146 + 4 characters become 96 + 4 = 100.
// With "a." and 120 letters the extension alone is over the limit, so the name stays whole at 122.
TEST(SharedNames, AreCleaned) {
  const struct {
    std::string given;
    std::string cleaned;
  } cases[] = {
      {"../x/a:b?.txt", "a_b_.txt"},
      {"...", "file"},
      {"   ", "file"},
      {".bashrc", "bashrc"},
      {"report. ", "report"},
      {"aux.log", "aux_.log"},
      {"con.txt", "con_.txt"},
      {"NUL", "NUL_"},
      {"COM1.x", "COM1_.x"},
      {"COM0.x", "COM0.x"},
      {"a\\b\\c.txt", "c.txt"},
      {"dir/", "file"},
      {"tab\there", "tab_here"},
      {std::string(146, 'n') + ".pdf", std::string(96, 'n') + ".pdf"},
      {std::string(150, 'n'), std::string(100, 'n')},
      {"a." + std::string(120, 'e'), "a." + std::string(120, 'e')},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_name(c.given), c.cleaned) << c.given;
}

TEST(SharedNames, OnlyFilesDirectlyInTheArea) {
  EXPECT_EQ(shared_name(".korvale/files/a.png"), "a.png");
  EXPECT_EQ(shared_name(".korvale/files\\a.png"), "a.png");
  // In turn: no name after the prefix, a nested path, a name beginning with ".", the prefix not at
  // the start, and no separator after "files".
  for (const char* not_shared : {".korvale/files/", ".korvale/files/x/a.png", ".korvale/files/.gitignore",
                                 "src/.korvale/files/a.png", ".korvale/filesx"}) {
    EXPECT_EQ(shared_name(not_shared), std::nullopt) << not_shared;
  }
}

TEST(SharedRemove, DeletesSharedFilesOnly) {
  TempDir project;
  auto shared = share_bytes(project.path(), "a.txt", "a");
  ASSERT_TRUE(shared);
  EXPECT_TRUE(remove(project.path(), ".korvale/files/a.txt"));
  EXPECT_FALSE(fs::exists(*shared));
  // Removing a file that is not there counts as success, so a repeated removal does no harm.
  EXPECT_TRUE(remove(project.path(), ".korvale/files/never.txt"));
  EXPECT_EQ(remove(project.path(), "src/a.txt").error().text(), "src/a.txt is not a shared file");
  // "folder" has the form of a shared name, so this refusal has to come from looking at what is on
  // disk.
  fs::create_directories(project / ".korvale/files/folder");
  EXPECT_EQ(remove(project.path(), ".korvale/files/folder").error().text(), "folder is not a file");
}

TEST(SharedPath, RefusesFoldersAndHugeFiles) {
  TempDir project;
  TempDir source;
  fs::create_directories(source / "folder");
  EXPECT_EQ(share_path(project.path(), source / "folder").error().text(), "folder is a folder; share the files in it");
  {
    std::FILE* f = std::fopen((source / "huge.bin").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Sets the size past 52'428'800 without the test having to write 60 MB of content.
    fs::resize_file(source / "huge.bin", 60'000'000);
  }
  EXPECT_EQ(share_path(project.path(), source / "huge.bin").error().text(), "huge.bin is larger than 50 MB");
  write_file(source / "fine.txt", "fine");
  EXPECT_EQ(read_text(share_path(project.path(), source / "fine.txt").value()), "fine");
}

TEST(SharedArea, StalePiecesGoAfterADay) {
  TempDir project;
  ASSERT_TRUE(folder(project.path()));
  const fs::path area = project / ".korvale/files";
  write_file(area / ".old.partial", "x");
  write_file(area / ".recent.partial", "x");
  // Moves a file's access and modification times back by `seconds` from now.
  const auto age = [](const fs::path& p, std::time_t seconds) {
    struct utimbuf times {};
    times.actime = times.modtime = std::time(nullptr) - seconds;
    ::utime(p.c_str(), &times);
  };
  // 25 and 23 hours leave an hour on either side of the one-day limit, so a slow run cannot tip
  // the result.
  age(area / ".old.partial", 25 * 3600);
  age(area / ".recent.partial", 23 * 3600);
  ASSERT_TRUE(folder(project.path()));
  EXPECT_FALSE(fs::exists(area / ".old.partial"));
  EXPECT_TRUE(fs::exists(area / ".recent.partial"));
}

}  // namespace
}  // namespace files::shared
