/*
 * Drives HandOver against temporary folders and checks the errors it returns and what it leaves
 * behind: the target, the lock and the write probe. The real mover never runs. hand_over() is
 * called just where a refusal or a taken lock stops it before the start, and hand_over_with() gets
 * a path without a program, an error or a shell script.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "korvale-desktop/desk/data_move/data_move.h"
#include "store/lock.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::data_move {
namespace {

namespace fs = std::filesystem;

// Tests the lock by taking it; the temporary result gives it back at the end of the statement.
// This works within one process because a second acquire is refused there too.
bool lock_free(const fs::path& data) { return store::WorkspaceLock::acquire(data / kLockFile).has_value(); }

TEST(DataMoveHandOver, RefusalsComeBeforeAnythingIsMade) {
  test_support::TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data);
  const fs::path target = tmp / "new";
  EXPECT_EQ(HandOver().hand_over({data, store::RootOrigin::Environment}, target).error().text(),
            "KORVALE_STATE_DIR sets the data folder; change it there.");
  EXPECT_EQ(HandOver().hand_over({data, store::RootOrigin::CommandLine}, target).error(),
            MoveError(MoveError::Kind::SetByCommandLine));
  EXPECT_EQ(HandOver().hand_over({data, store::RootOrigin::CommandLine}, target).error().text(),
            "--state-dir sets the data folder; change it there.");
  const auto inside = HandOver().hand_over({data, store::RootOrigin::Default}, data / "in");
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().kind(), MoveError::Kind::TargetRefused);
  EXPECT_EQ(inside.error().text(), "Choose a folder outside the current data folder.");
  // No target means that create_directories was not reached, and no "run" folder that the lock was
  // not tried.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(data / "run"));
}

TEST(DataMoveHandOver, LockHeldElsewhereIsReported) {
  test_support::TempDir tmp;
  const fs::path data = tmp / "data";
  // Stays alive through the hand-over and plays the other program, though it lives in this same
  // process.
  auto other = store::WorkspaceLock::acquire(data / kLockFile);
  ASSERT_TRUE(other);
  const auto locked = HandOver().hand_over({data, store::RootOrigin::Default}, tmp / "new");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind(), MoveError::Kind::Locked);
  EXPECT_EQ(locked.error().text(), "another Korvale is using this workspace (" + (data / kLockFile).string() + ")");
  // The target is made before the lock is tried and is not taken away again when that fails.
  EXPECT_TRUE(fs::is_directory(tmp / "new"));
}

TEST(DataMoveHandOver, LockIsGivenBackWhenTheMoverCannotStart) {
  test_support::TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data);
  const store::StateRoot root{data, store::RootOrigin::Default};
  auto missing = HandOver().hand_over_with(root, tmp / "new", tmp / "no-such-program");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), MoveError::Kind::NotStarted);
  // Just the prefix is compared, as the rest is the system's own error text.
  EXPECT_TRUE(missing.error().text().starts_with("the move did not start: ")) << missing.error().text();
  EXPECT_TRUE(lock_free(data));
  const MoveError no_path(MoveError::Kind::NoProgram, "no path");
  // "new" exists since the first hand-over but is still empty, because the write probe was
  // removed, so check_target() accepts it again and the call gets as far as the program error.
  EXPECT_EQ(HandOver().hand_over_with(root, tmp / "new", std::unexpected(no_path)).error(), no_path);
  EXPECT_EQ(no_path.text(), "the program's own path can't be read: no path");
  EXPECT_TRUE(lock_free(data));
}

TEST(DataMoveHandOver, MoverGetsItsArgumentsWhileTheLockStaysTaken) {
  test_support::TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data);
  const fs::path record = tmp / "args";
  const fs::path mover = tmp / "mover";
  // Writes to a side file and renames it, so the wait below can't see a half-written record. A "|"
  // follows each argument, and the last field is the variable's value, or "unset" when the script
  // did not receive it.
  test_support::write_file(mover, "#!/bin/sh\nprintf '%s|' \"$@\" \"${KORVALE_STATE_DIR-unset}\" > " + record.string() +
                                      ".tmp && mv " + record.string() + ".tmp " + record.string() + "\n");
  ::chmod(mover.c_str(), 0755);
  // Set here in the parent, so "unset" in the record proves that the hand-over took it out. It
  // causes no refusal, because that check goes by the root's origin, which is Default.
  test_support::ScopedEnv state("KORVALE_STATE_DIR", data.string());
  HandOver handing;  // holds the lock as long as it lives
  ASSERT_TRUE(handing.hand_over_with({data, store::RootOrigin::Default}, tmp / "new", mover));
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(record); }));
  EXPECT_EQ(test_support::read_text(record), "--move-data|" + (tmp / "new").string() + "|--from|" + data.string() +
                                                 "|--lock|" + (data / kLockFile).string() + "|unset|");
  // Holds even if the script has already ended, since it is `handing` in this process that keeps
  // the lock.
  EXPECT_FALSE(lock_free(data));
  EXPECT_FALSE(fs::exists(tmp / "new" / ".korvale-write-test"));
}

}  // namespace
}  // namespace korvale_desktop::desk::data_move
