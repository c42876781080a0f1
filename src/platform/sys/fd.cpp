#include "platform/sys/fd.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace sys {

void Fd::reset(int fd) {
  if (fd_ >= 0) {
    // Linux releases the descriptor even when close reports EINTR, so a retry
    // could close somebody else's freshly opened descriptor.
    ::close(fd_);
  }
  fd_ = fd;
}

namespace {

Result<void> update_flags(int fd, int get_cmd, int set_cmd, int flag, bool on, const char* call) {
  const int flags = ::fcntl(fd, get_cmd);
  if (flags < 0) return std::unexpected(Error::last(call));
  const int wanted = on ? (flags | flag) : (flags & ~flag);
  if (wanted != flags && ::fcntl(fd, set_cmd, wanted) < 0) return std::unexpected(Error::last(call));
  return {};
}

}  // namespace

Result<void> set_cloexec(int fd, bool on) {
  return update_flags(fd, F_GETFD, F_SETFD, FD_CLOEXEC, on, "fcntl FD_CLOEXEC");
}

Result<void> set_nonblocking(int fd, bool on) {
  return update_flags(fd, F_GETFL, F_SETFL, O_NONBLOCK, on, "fcntl O_NONBLOCK");
}

Result<Fd> open_file(const std::string& path, int flags, unsigned mode) {
  // A NUL inside the name would silently open a shorter path.
  if (path.find('\0') != std::string::npos) return std::unexpected(Error(EINVAL, "open (name contains a NUL byte)"));
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(Error::last("open " + path));
  return Fd(fd);
}

}  // namespace sys
