/*
 * Checks who holds a flock as descriptors are opened, inherited and closed, each test on a fresh
 * lock file in a temporary folder of its own.
 */
#include "platform/sys/flock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sys/process.h"

namespace sys {
namespace {

using namespace std::chrono_literals;

class FlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/korvale-sys-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    lock_path_ = dir_ + "/lock";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Each call opens the file anew, so the results compete for the lock; a dup would share it.
  Fd open_lock() { return open_file(lock_path_, O_RDWR | O_CREAT, 0600).value(); }

  std::string dir_;
  std::string lock_path_;
};

TEST_F(FlockTest, SecondOpenOfTheFileFindsItLockedUntilTheFirstCloses) {
  Fd first = open_lock();
  Fd second = open_lock();
  EXPECT_EQ(try_flock_exclusive(first.get()).value(), FlockResult::Held);
  // Taking it again through the same open file is fine.
  EXPECT_EQ(try_flock_exclusive(first.get()).value(), FlockResult::Held);
  EXPECT_EQ(try_flock_exclusive(second.get()).value(), FlockResult::Locked);
  // This was the only descriptor of that open file, so closing it frees the lock.
  first.reset();
  EXPECT_EQ(try_flock_exclusive(second.get()).value(), FlockResult::Held);
}

TEST_F(FlockTest, LockHeldByAnotherProcessIsSeenAndReleasedWhenItDies) {
  // The child inherits the locked descriptor as stdin and keeps the lock
  // after we close our copy.
  Fd ours = open_lock();
  ASSERT_EQ(try_flock_exclusive(ours.get()).value(), FlockResult::Held);
  Command command;
  command.program = "sleep";
  command.args = {"100"};
  command.stdin_mode = StdinMode::Fd;
  command.stdin_fd = ours.get();
  auto holder = Child::spawn(command);
  ASSERT_TRUE(holder);
  // Now the child's stdin alone keeps the open file alive, so a Locked answer below can only be
  // due to the child.
  ours.reset();

  Fd contender = open_lock();
  EXPECT_EQ(try_flock_exclusive(contender.get()).value(), FlockResult::Locked);
  ASSERT_TRUE(holder->kill());
  // A dying process has its descriptors closed before it can be reaped, so after this wait one try
  // is enough.
  ASSERT_TRUE(holder->wait());
  EXPECT_EQ(try_flock_exclusive(contender.get()).value(), FlockResult::Held);
}

TEST_F(FlockTest, BadDescriptorIsAnError) {
  auto result = try_flock_exclusive(-1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), EBADF);
}

}  // namespace
}  // namespace sys
