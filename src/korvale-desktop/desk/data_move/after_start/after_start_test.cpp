/*
 * Runs the after-start code against real folders in a temporary directory: each test lays down
 * records such as a move leaves, makes the call and looks at the disk. The deletion that
 * after_start() begins runs on a thread of the ThreadSet, so a test must join the set or wait for
 * moved-from.json to vanish before it checks what was deleted.
 */
#include <gtest/gtest.h>

#include "korvale-desktop/desk/data_move/after_start/after_start.h"
#include "korvale-desktop/desk/data_move/records.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::data_move {
namespace {

namespace fs = std::filesystem;

// Puts the home below the temporary folder, so the home check and the default folder work on test
// paths and not on the real user's. It creates nothing on disk.
store::DataFolderEnvironment environment_in(const test_support::TempDir& tmp) {
  store::DataFolderEnvironment environment;
  environment.home = (tmp / "home").string();
  environment.xdg_data_home = (tmp / "home" / ".local" / "share").string();
  return environment;
}

// Both records are present, which also fixes their order: the first call meets data-move.json,
// returns and leaves moved-from.json for the second.
TEST(DataMoveAfterStart, FailedMoveIsReportedOnceAndNothingIsDeleted) {
  test_support::TempDir tmp;
  const fs::path data = tmp / "data";
  test_support::write_file(data / "data-move.json", Failed{"/mnt/new", "Korvale did not close in time."}.text());
  test_support::write_file(data / "moved-from.json", MovedFrom{(tmp / "old").string()}.text());
  test_support::write_file(tmp / "old" / "keep", "x");
  const store::StateRoot root{data, store::RootOrigin::Default};
  sys::ThreadSet threads;
  EXPECT_EQ(after_start(root, environment_in(tmp), threads),
            "Korvale's data was not moved to /mnt/new: Korvale did not close in time.");
  EXPECT_FALSE(fs::exists(data / "data-move.json"));
  // The failure record is gone by now, so the same call reaches the moved-from branch and starts
  // the cleanup.
  EXPECT_EQ(after_start(root, environment_in(tmp), threads), "Korvale's data now lives in " + data.string());
  // The owner's join waits for the deletion.
  threads.join();
  EXPECT_FALSE(fs::exists(data / "moved-from.json"));
  EXPECT_FALSE(fs::exists(tmp / "old"));
}

// The first record lacks the error text and the second has a number where a path belongs, so
// neither can be read. after_start() deletes the failure record whatever it holds, but
// moved-from.json goes only in clean_up(), which does not start here.
TEST(DataMoveAfterStart, UnreadableRecordsAreIgnoredAndTheFailureRecordStillGoes) {
  test_support::TempDir tmp;
  const fs::path data = tmp / "data";
  test_support::write_file(data / "data-move.json", R"({"to":"/x"})");
  test_support::write_file(data / "moved-from.json", R"({"from":7})");
  sys::ThreadSet threads;
  EXPECT_EQ(after_start({data, store::RootOrigin::Default}, environment_in(tmp), threads), std::nullopt);
  EXPECT_FALSE(fs::exists(data / "data-move.json"));
  EXPECT_TRUE(fs::exists(data / "moved-from.json"));
}

// The old folder is the default one, so clean_up() empties it entry by entry instead of removing
// it. The entries cover a filled folder, a plain file and a link that leads out.
TEST(DataMoveAfterStart, DefaultFolderKeepsOnlyItsRedirect) {
  test_support::TempDir tmp;
  const auto environment = environment_in(tmp);
  const fs::path old_default = *store::paths::default_dir(environment);
  const fs::path data = tmp / "moved";
  test_support::write_file(old_default / "workspaces" / "w.json", "{}");
  test_support::write_file(old_default / "settings.json", "{}");
  test_support::write_file(tmp / "outside.txt", "keep");
  // The link has to go while the file it points to keeps its text.
  fs::create_symlink(tmp / "outside.txt", old_default / "link");
  ASSERT_TRUE(store::paths::write_location(old_default, data));
  test_support::write_file(data / "moved-from.json", MovedFrom{old_default.string()}.text());
  sys::ThreadSet threads;
  EXPECT_EQ(after_start({data, store::RootOrigin::Redirected}, environment, threads),
            "Korvale's data now lives in " + data.string());
  // clean_up() removes this record as its last step, so the listing below can't run ahead of the
  // deletion.
  EXPECT_TRUE(test_support::wait_until([&] { return !fs::exists(data / "moved-from.json"); }));
  EXPECT_EQ(test_support::names_in(old_default), std::vector<std::string>{"location.json"});
  EXPECT_EQ(test_support::read_text(tmp / "outside.txt"), "keep");
}

TEST(DataMoveAfterStart, CleanupDeletesOnlyAFolderApartFromTheNewOneAndTheHome) {
  test_support::TempDir tmp;
  const fs::path home = tmp / "home";
  const fs::path data = tmp / "new" / "data";
  fs::create_directories(data / "inner");
  fs::create_directories(home);
  fs::create_directories(tmp / "real");
  fs::create_symlink(tmp / "real", tmp / "link");
  // An old folder and the expected answer with `data` as the new one; nullopt means that it may be
  // deleted.
  struct Case {
    fs::path old_folder;
    std::optional<std::string> refused;
  };
  // The temporary folder holds both the home and the new data, and gets the home text because that
  // check runs first. "old" does not exist and passes all the same: the places are compared, and
  // whether the folder is there is not asked.
  const std::vector<Case> cases = {
      {"relative/old", "it is no full path"},
      {"/", "it is the top folder"},
      {home, "it is or holds the home folder"},
      {tmp.path(), "it is or holds the home folder"},
      {tmp / "link", "it is a link"},
      {data, "it holds or is held by the new folder"},
      {data / "inner", "it holds or is held by the new folder"},
      {tmp / "new", "it holds or is held by the new folder"},
      {tmp / "old", std::nullopt},
      {home / "old-data", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unsafe_to_delete(c.old_folder, data, home.string()), c.refused) << c.old_folder;
  }
  // A refused folder stays whole; the record goes all the same.
  test_support::write_file(data / "moved-from.json", "{}");
  test_support::write_file(tmp / "real" / "kept", "x");
  clean_up(tmp / "link", data, environment_in(tmp));
  EXPECT_TRUE(fs::exists(tmp / "real" / "kept"));
  EXPECT_FALSE(fs::exists(data / "moved-from.json"));
}

}  // namespace
}  // namespace korvale_desktop::desk::data_move
