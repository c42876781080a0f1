/*
 * Tests descriptor ownership, flag helpers, error texts and whole-string transfers on real kernel
 * descriptors. The ownership test notes the numbers before a handle gives them up, then asks fcntl
 * whether the kernel still has them open. The transfer tests cover a full round trip, a reader
 * that has gone and an empty non-blocking pipe.
 */
#include "platform/sys/pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace sys {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }
bool is_cloexec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(Fd, ClosesWhenDroppedAndHandsOverOnMoveOrRelease) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  const int read_fd = pipe->read_end.get();
  const int write_fd = pipe->write_end.get();
  EXPECT_TRUE(is_cloexec(read_fd));
  EXPECT_TRUE(is_cloexec(write_fd));

  Fd moved = std::move(pipe->read_end);
  EXPECT_FALSE(pipe->read_end.valid());
  EXPECT_EQ(moved.get(), read_fd);

  // After release() the number belongs to the caller: replacing the whole pipe must leave it open,
  // and the test closes it by hand.
  const int released = pipe->write_end.release();
  EXPECT_EQ(released, write_fd);
  EXPECT_FALSE(pipe->write_end.valid());
  *pipe = Pipe{};
  EXPECT_TRUE(is_open(write_fd));
  ::close(released);

  moved.reset();
  EXPECT_FALSE(is_open(read_fd));
}

TEST(Fd, FlagHelpersSetAndClear) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  const int fd = pipe->read_end.get();
  ASSERT_TRUE(set_cloexec(fd, false));
  EXPECT_FALSE(is_cloexec(fd));
  ASSERT_TRUE(set_cloexec(fd));
  EXPECT_TRUE(is_cloexec(fd));
  ASSERT_TRUE(set_nonblocking(fd));
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  ASSERT_TRUE(set_nonblocking(fd, false));
  EXPECT_FALSE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(set_cloexec(-1).error().code(), EBADF);
}

TEST(Error, TextNamesTheCallTheMessageAndTheNumber) {
  EXPECT_EQ(Error(EACCES, "open /x").text(), "open /x: Permission denied (os error 13)");
  EXPECT_EQ(Error(ECONNREFUSED, "connect").text(), "connect: Connection refused (os error 111)");
  auto missing = open_file("/nonexistent/korvale", O_RDONLY);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error(ENOENT, "open /nonexistent/korvale"));
  // The length 11 keeps the NUL inside the string (9 characters, the NUL, then x); cut at the NUL,
  // the path would name /dev/null.
  EXPECT_EQ(open_file(std::string("/dev/null\0x", 11), O_RDONLY).error().code(), EINVAL);
}

TEST(Pipe, WriteAllAndReadAllMoveMoreThanThePipeHolds) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  std::string data(5 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; i / 4096 shifts each 4 KiB block, so bytes 0 and 4096
  // hold 0 and 1 and swapped neighbours show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  // 5 MiB is more than the pipe buffers, so writing must run beside reading. The thread owns the
  // write end, whose closing gives read_all its end of file.
  std::thread writer([&, fd = std::move(pipe->write_end)] { EXPECT_TRUE(write_all(fd.get(), data)); });
  auto got = read_all(pipe->read_end.get());
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, data);
}

TEST(Pipe, WriteToAClosedReaderIsAnErrorNotASignal) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  pipe->read_end.reset();
  auto written = write_all(pipe->write_end.get(), "lost");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), EPIPE);
  // No SIGPIPE is left pending for this thread or process either.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(Pipe, ReadAllOnANonBlockingEmptyPipeSaysAgain) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  ASSERT_TRUE(set_nonblocking(pipe->read_end.get()));
  EXPECT_EQ(read_all(pipe->read_end.get()).error().code(), EAGAIN);
}

}  // namespace
}  // namespace sys
