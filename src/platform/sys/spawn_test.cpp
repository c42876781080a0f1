#include "platform/sys/spawn.h"

#include <fcntl.h>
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

  command.stdout_fd = -1;
  auto refused = spawn_process(command);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), EBADF);
}

}  // namespace
}  // namespace sys
