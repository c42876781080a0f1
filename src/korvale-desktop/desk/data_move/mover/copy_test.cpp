/*
 * Tests the walk, the copy and the emptying on real temporary folders. The first two tests share
 * the tree made by fill, in which the names left out at the top appear again deeper down, together
 * with two links and two special modes. The walk's own tally serves as the yardstick for the
 * copy's tally. The other tests build small trees for a blocked copy and for links that lead out
 * of the folder.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "korvale-desktop/desk/data_move/data_move.h"
#include "korvale-desktop/desk/data_move/mover/copy.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::data_move {
namespace {

namespace fs = std::filesystem;

// Marks links with "@" and sorts the names, so the expected lists don't depend on the order in
// which the file system returns entries.
std::vector<std::string> walked(const fs::path& root, const fs::path& folder) {
  std::vector<std::string> names;
  walk(root, folder, [&](const Entry& entry) {
    names.push_back(entry.relative.string() + (entry.type == fs::file_type::symlink ? "@" : ""));
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// A data folder with what stays behind at its top and the same names deeper down.
void fill(const fs::path& data) {
  for (const char* name : {"run/korvaled.lock", "updates/next.bin", "location.json", "data-move.json",
                           "workspaces/run/location.json", "workspaces/w.json", "logs/updates/a.log"}) {
    // Each file holds its own relative path as content, so the byte totals can be worked out from
    // the names.
    test_support::write_file(data / name, name);
  }
  // A link without a target shows that links are neither followed nor required to lead anywhere.
  fs::create_symlink("../elsewhere/missing", data / "workspaces" / "dangling");
  fs::create_symlink("w.json", data / "workspaces" / "alias");
  ::chmod((data / "logs").c_str(), 0700);
  ::chmod((data / "workspaces" / "w.json").c_str(), 0640);
}

TEST(DataMoveWalk, LeavesOutTheFoldersStateOnlyAtItsTop) {
  test_support::TempDir tmp;
  fill(tmp / "data");
  EXPECT_EQ(walked(tmp / "data", tmp / "data"),
            (std::vector<std::string>{"logs/updates/a.log", "workspaces/alias@", "workspaces/dangling@",
                                      "workspaces/run/location.json", "workspaces/w.json"}));
  // The root stays the data folder while only "workspaces" is walked, so the names keep that
  // prefix and "workspaces/run" is not mistaken for the "run" at the top.
  EXPECT_EQ(walked(tmp / "data", tmp / "data" / "workspaces"),
            (std::vector<std::string>{"workspaces/alias@", "workspaces/dangling@", "workspaces/run/location.json",
                                      "workspaces/w.json"}));

  Tally tally;
  walk(tmp / "data", tmp / "data", size_of(tally));
  const std::uint64_t bytes = std::string("logs/updates/a.log").size() + std::string("workspaces/run/location.json").size() +
                              std::string("workspaces/w.json").size();
  // Five entries but the bytes of three files, 18 + 28 + 17 = 63, since the two links add none.
  EXPECT_EQ(tally, (Tally{5, bytes}));
}

TEST(DataMoveCopy, CopiesFilesAndLinksAsTheyAreAndTheCountsAgree) {
  test_support::TempDir tmp;
  fill(tmp / "data");
  fs::create_directories(tmp / "target");
  Copied copied;
  walk(tmp / "data", tmp / "data", copy_tree(tmp / "data", tmp / "target", copied));
  ASSERT_EQ(copied.error, std::nullopt);

  Tally source;
  walk(tmp / "data", tmp / "data", size_of(source));
  Tally target;
  walk(tmp / "target", tmp / "target", size_of(target));
  EXPECT_EQ(copied.tally, source);
  // The copy's own count and separate walks of both folders must agree; copy_verified relies on
  // the same agreement between the copy and its target.
  EXPECT_EQ(target, source);

  EXPECT_EQ(test_support::names_in(tmp / "target"), (std::vector<std::string>{"logs", "workspaces"}));
  EXPECT_TRUE(fs::is_symlink(tmp / "target" / "workspaces" / "alias"));
  // The text is compared, not the file behind it: a relative link kept as "w.json" now leads to
  // the copied file beside it.
  EXPECT_EQ(fs::read_symlink(tmp / "target" / "workspaces" / "alias"), "w.json");
  EXPECT_EQ(fs::read_symlink(tmp / "target" / "workspaces" / "dangling"), "../elsewhere/missing");
  EXPECT_EQ(test_support::read_text(tmp / "target" / "workspaces" / "w.json"), "workspaces/w.json");
  // Neither 0640 here nor 0700 below can come from the modes the files and folders are first made
  // with by chance alone: the file starts as 0600 and gets its group right from the later fchmod.
  EXPECT_EQ(test_support::mode_of(tmp / "target" / "workspaces" / "w.json"), 0640u);
  EXPECT_EQ(test_support::mode_of(tmp / "target" / "logs"), 0700u);
  EXPECT_EQ(flush_folders(tmp / "target"), std::nullopt);
}

TEST(DataMoveCopy, FirstFailureNamesTheFileAndStopsTheCopy) {
  test_support::TempDir tmp;
  test_support::write_file(tmp / "data" / "a" / "one.txt", "1");
  test_support::write_file(tmp / "data" / "b.txt", "2");
  // In the target, a file already sits where the copy needs the folder "a".
  test_support::write_file(tmp / "target" / "a", "in the way");
  Copied copied;
  walk(tmp / "data", tmp / "data", copy_tree(tmp / "data", tmp / "target", copied));
  // The parent check meets the regular file "a" and returns ENOTDIR, and the message names the
  // entry being copied. It is the same in either walk order, because "b.txt" copies without
  // trouble if it comes first.
  EXPECT_EQ(copied.error, "a/one.txt was not copied: Not a directory");
}

TEST(DataMoveEmptyFolder, RemovesLinksNotWhatTheyLeadTo) {
  test_support::TempDir tmp;
  test_support::write_file(tmp / "outside" / "keep.txt", "keep");
  test_support::write_file(tmp / "folder" / "sub" / "deep.txt", "x");
  test_support::write_file(tmp / "folder" / "file.txt", "x");
  fs::create_directory_symlink(tmp / "outside", tmp / "folder" / "to-outside");
  // One link lies directly in the folder and one deeper, so both the single remove and the
  // recursive one are tried on a link.
  fs::create_directory_symlink(tmp / "outside", tmp / "folder" / "sub" / "inner-link");
  empty_folder(tmp / "folder");
  EXPECT_TRUE(fs::is_directory(tmp / "folder"));
  EXPECT_EQ(test_support::names_in(tmp / "folder"), std::vector<std::string>{});
  EXPECT_EQ(test_support::read_text(tmp / "outside" / "keep.txt"), "keep");
}

}  // namespace
}  // namespace korvale_desktop::desk::data_move
