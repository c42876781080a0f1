/*
 * Checks the lock against real files: exclusion within one process and across two, release at the
 * end of scope or on a kill, and what happens to the file itself. Each test works in its own
 * temporary folder, so tests cannot block one another.
 */
#include "store/lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_support/test_support.h"

namespace store::lock {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;

TEST(WorkspaceLock, CreatesFolderAndFileThenExcludesASecondHolder) {
  TempDir tmp;
  const fs::path path = tmp / "run/deeper/korvaled.lock";
  {
    auto held = WorkspaceLock::acquire(path);
    ASSERT_TRUE(held) << held.error().text();
    EXPECT_EQ(held->path(), path);
    // The new lock file is empty: acquiring writes nothing into it.
    EXPECT_EQ(read_file(path), "");

    // Even in the same process: the lock belongs to the open file.
    auto second = WorkspaceLock::acquire(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, LockError::Kind::Held);
    EXPECT_EQ(second.error().text(), "another Korvale is using this workspace (" + path.string() + ")");

    // Moving the value, also to another thread, keeps the lock.
    std::thread([moved = std::move(*held), &path]() mutable { EXPECT_FALSE(WorkspaceLock::acquire(path)); }).join();
  }
  // The moved value ended with the thread's function, and `held` no longer owns a descriptor, so
  // the lock must be free by now.
  EXPECT_TRUE(WorkspaceLock::acquire(path));
  EXPECT_TRUE(fs::exists(path));
}

TEST(WorkspaceLock, KeepsTheFileContents) {
  TempDir tmp;
  // An existing file with contents shows that acquiring opens without truncating.
  write_file(tmp / "move.lock", "pid 42\n");
  { ASSERT_TRUE(WorkspaceLock::acquire(tmp / "move.lock")); }
  EXPECT_EQ(read_file(tmp / "move.lock"), "pid 42\n");
}

TEST(WorkspaceLock, FolderInPlaceOfTheFileIsIo) {
  TempDir tmp;
  // Opening a folder for writing fails with EISDIR, which is error 21 on Linux, before any lock is
  // tried.
  fs::create_directories(tmp / "update.lock");
  auto held = WorkspaceLock::acquire(tmp / "update.lock");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, LockError::Kind::Io);
  EXPECT_EQ(held.error().text(),
            "could not create lock file " + (tmp / "update.lock").string() + ": Is a directory (os error 21)");
}

TEST(WorkspaceLock, HolderThatIsKilledReleasesIt) {
  TempDir tmp;
  const fs::path path = tmp / "run/korvaled.lock";
  // The pipe tells the parent when the child has tried the lock; without it the parent might probe
  // too early and take the lock itself.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    auto held = WorkspaceLock::acquire(path);
    const char ok = held ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    // Keeps `held` alive until the kill and never returns into the test runner, so no destructor
    // can release the lock.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  // Blocks until the child answers. The parent has closed its own write end, so a child that dies
  // early gives 0 bytes instead of a hang.
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'y');

  auto while_alive = WorkspaceLock::acquire(path);
  EXPECT_FALSE(while_alive);
  if (!while_alive) {
    EXPECT_EQ(while_alive.error().kind, LockError::Kind::Held);
  }

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // kill returns before the child is necessarily gone; waiting for it ensures its descriptors are
  // closed before the next acquire.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WorkspaceLock::acquire(path));
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace store::lock
