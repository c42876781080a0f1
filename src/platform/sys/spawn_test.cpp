/*
 * Starts /bin/sh through spawn_process and checks, through the files the program wrote, where its
 * descriptors and umask ended up. The files are read only after waitpid, because spawn_process
 * returns once the program has been started, not when it ends.
 */
#include "platform/sys/spawn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace sys {
namespace {

TEST(SpawnOutputFd, BothStreamsGoToTheBorrowedDescriptor) {
  test_support::TempDir dir;
  auto log = open_file((dir / "out.log").string(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_TRUE(log);
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", "echo out; echo err >&2"};
  command.stdout_mode = OutputMode::Fd;
  command.stdout_fd = log->get();
  command.stderr_mode = OutputMode::Fd;
  command.stderr_fd = log->get();
  auto child = spawn_process(command);
  ASSERT_TRUE(child) << child.error().text();
  EXPECT_FALSE(child->stdout_pipe.valid());
  int status = 0;
  ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
  EXPECT_EQ(status, 0);
  // The caller's descriptor is still its own.
  EXPECT_GE(::fcntl(log->get(), F_GETFD), 0);
  EXPECT_EQ(test_support::read_text(dir / "out.log"), "out\nerr\n");

  // The mode is still OutputMode::Fd, so -1 is refused by the input check, before anything is
  // forked.
  command.stdout_fd = -1;
  auto refused = spawn_process(command);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), EBADF);
}

// Descriptors land at 3, 4, ... whatever numbers they had here (even the
// very numbers they go to, in the other order), and the mask is the child's.
TEST(SpawnExtraFds, NumberedDescriptorsAndTheMask) {
  test_support::TempDir dir;
  auto first = open_file((dir / "first").string(), O_WRONLY | O_CREAT, 0600);
  auto second = open_file((dir / "second").string(), O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(first && second);
  Command command;
  command.program = "/bin/sh";
  command.args = {"-c", "umask >&3; echo two >&4; echo three >&5; touch \"$0\"", (dir / "made").string()};
  // second goes to 3, first to both 4 and 5. Had first been opened as 3 and second as 4, placing
  // either one directly would overwrite the other.
  command.extra_fds = {second->get(), first->get(), first->get()};
  command.umask = 077;
  command.stdout_mode = OutputMode::Null;
  auto child = spawn_process(command);
  ASSERT_TRUE(child) << child.error().text();
  int status = 0;
  ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test_support::read_text(dir / "second"), "0077\n");
  // 4 and 5 are copies of one descriptor and share its file offset, so "three" lands after "two".
  EXPECT_EQ(test_support::read_text(dir / "first"), "two\nthree\n");
  struct stat info{};
  ASSERT_EQ(::stat((dir / "made").c_str(), &info), 0);
  // touch creates with 0666, and the mask 077 leaves 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  command.extra_fds = {first->get(), -1};
  auto refused = spawn_process(command);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), EBADF);
}

}  // namespace
}  // namespace sys
