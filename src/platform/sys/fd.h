#pragma once

#include <string>

#include "platform/sys/error.h"

// Owned file descriptors.
//
// Every descriptor this layer creates is close-on-exec from the start, so a
// child started by one thread never inherits what another thread just opened.
namespace sys {

// Move-only owner of one file descriptor; closes it when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }

  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership; the caller closes the descriptor.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the current descriptor (if any) and owns `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

Result<void> set_cloexec(int fd, bool on = true);
Result<void> set_nonblocking(int fd, bool on = true);

// Opens a file with O_CLOEXEC added to `flags`.
Result<Fd> open_file(const std::string& path, int flags, unsigned mode = 0);

}  // namespace sys
