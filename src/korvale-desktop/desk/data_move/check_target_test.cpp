/*
 * Pins the texts of check_target() and the order of its checks, using real folders and a link in a
 * temporary directory. The table goes through the refusals and the accepted targets; the second
 * test covers a name that is a prefix of another.
 */
#include <gtest/gtest.h>

#include "korvale-desktop/desk/data_move/data_move.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::data_move {
namespace {

namespace fs = std::filesystem;

TEST(DataMoveCheckTarget, MessagesInTheOrderTheChecksRun) {
  test_support::TempDir tmp;
  const fs::path current = tmp / "k";
  fs::create_directories(current / "inner");
  fs::create_directories(tmp / "k2");
  fs::create_directories(tmp / "full");
  test_support::write_file(tmp / "full" / "note.txt", "x");
  fs::create_directories(tmp / "empty");
  // A second name for the current folder: the checks have to see through it, both for the folder
  // itself and for "alias/inner".
  fs::create_symlink(current, tmp / "alias");
  test_support::write_file(tmp / "plain-file", "x");

  struct Case {
    std::string target;
    std::optional<std::string> message;
  };
  const std::string root = tmp.path().string();
  // Where a target would fail several checks, the row shows which comes first: the root is not
  // empty either, yet it gets the text about holding the data. "new/deeper" has no parent on disk,
  // so its path is compared as written.
  const std::vector<Case> cases = {
      {"", "Choose a full path, such as D:\\KorvaleData."},
      {"relative/folder", "Choose a full path, such as D:\\KorvaleData."},
      {current.string(), "That is where the data is now."},
      {current.string() + "/", "That is where the data is now."},
      {(tmp / "alias").string(), "That is where the data is now."},
      {(current / "inner").string(), "Choose a folder outside the current data folder."},
      {(current / "not-yet").string(), "Choose a folder outside the current data folder."},
      {(tmp / "alias" / "inner").string(), "Choose a folder outside the current data folder."},
      {root, "Choose a folder that doesn't hold the current data folder."},
      {"/", "Choose a folder that doesn't hold the current data folder."},
      {(tmp / "full").string(), "Choose an empty folder."},
      {(tmp / "plain-file").string(), (tmp / "plain-file").string() + " can't be read: Not a directory"},
      // Whole components: "k2" is beside "k", not inside it.
      {(tmp / "k2").string(), std::nullopt},
      {(tmp / "empty").string(), std::nullopt},
      {(tmp / "new" / "deeper").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_target(current, c.target), c.message) << c.target;
  }
}

TEST(DataMoveCheckTarget, ComponentsNotTextDecideWhatHoldsWhat) {
  test_support::TempDir tmp;
  fs::create_directories(tmp / "k2" / "x");
  // The current folder "k2/x" is not inside "k", whose name is a prefix of "k2".
  EXPECT_EQ(check_target(tmp / "k2" / "x", tmp / "k"), std::nullopt);
}

}  // namespace
}  // namespace korvale_desktop::desk::data_move
