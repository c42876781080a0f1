/*
 * Makes close-on-exec pipes and moves whole strings through descriptors, in loops that carry on
 * after interrupted and partial transfers until end of file, the last byte or a real error.
 */
#include "platform/sys/pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/sys/sigpipe_guard.h"

namespace sys {

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(Error::last("pipe2"));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

Result<std::string> read_all(int fd) {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return out;
    } else if (errno != EINTR) {
      // What was read before the error is dropped with it.
      return std::unexpected(Error::last("read"));
    }
  }
}

Result<void> write_all(int fd, std::string_view data) {
  SigpipeGuard guard;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    // Kept before the guard is told, as calls made there could change errno.
    const int code = errno;
    if (code == EPIPE) guard.note_epipe();
    return std::unexpected(Error(code, "write"));
  }
  return {};
}

}  // namespace sys
