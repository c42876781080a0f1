/*
 * Checks make_folders on real temporary folders: the modes of new ones, existing ones left
 * untouched, and the error when a file is in the way.
 */
#include "platform/sys/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace sys {
namespace {

using test_support::mode_of;
using test_support::ScopedUmask;
using test_support::TempDir;
namespace fs = std::filesystem;

TEST(MakeFolders, EveryFolderMadeGetsTheModeWhateverTheUmask) {
  // Under 0777 mkdir alone would give mode 0, so this case shows that the mode is set separately,
  // before the next part is made inside.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0755);
    ScopedUmask umask(mask);
    ASSERT_TRUE(make_folders(tmp / "a/b/./c/", kPrivateFolderMode)) << "umask " << mask;
    for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(mode_of(tmp / made), 0700u) << made << " umask " << mask;
    EXPECT_EQ(mode_of(tmp.path()), 0755u) << "a folder that was there stays as it was";
  }
}

TEST(MakeFolders, ExistingFoldersAndLinksToFoldersAreLeftAlone) {
  TempDir tmp;
  fs::create_directories(tmp / "kept");
  ::chmod((tmp / "kept").c_str(), 0751);
  fs::create_directory_symlink(tmp / "kept", tmp / "link");
  ASSERT_TRUE(make_folders(tmp / "kept", 0700));
  EXPECT_EQ(mode_of(tmp / "kept"), 0751u);
  // The link itself counts as an existing folder, so the new one lands in its target.
  ASSERT_TRUE(make_folders(tmp / "link/new", 0700));
  EXPECT_EQ(mode_of(tmp / "kept/new"), 0700u);
  EXPECT_EQ(mode_of(tmp / "kept"), 0751u);
  // Ends in a part that is never created, and the next call has no parts at all; both succeed.
  EXPECT_TRUE(make_folders(tmp / "kept/..", 0700));
  EXPECT_TRUE(make_folders({}, 0700));
}

TEST(MakeFolders, AFileInTheWayIsNotAFolder) {
  TempDir tmp;
  test_support::write_file(tmp / "file", "x");
  // Both paths fail at the part "file", the second before "sub" is tried, so both errors name the
  // file.
  for (const char* path : {"file", "file/sub"}) {
    auto made = make_folders(tmp / path, 0700);
    ASSERT_FALSE(made) << path;
    EXPECT_EQ(made.error().code(), ENOTDIR) << path;
    EXPECT_NE(made.error().text().find((tmp / "file").string()), std::string::npos) << made.error().text();
  }
  EXPECT_EQ(test_support::read_text(tmp / "file"), "x");
}

}  // namespace
}  // namespace sys
