#pragma once

#include <expected>
#include <string>

// Owned file descriptors and the error value every call in this layer returns.
//
// Every descriptor this layer creates is close-on-exec from the start, so a
// child started by one thread never inherits what another thread just opened.
namespace sys {

// A failed system call: the errno value and the name of what failed.
//
// text() is "<call>: <strerror text> (os error <errno>)", for example
// "connect /run/k.sock: Connection refused (os error 111)". `call` may carry
// the object it acted on ("exec git", "chdir /tmp/x") to make the line useful
// on its own.
class Error {
 public:
  Error() = default;
  Error(int code, std::string call) : code_(code), call_(std::move(call)) {}

  // The current errno with the given call name.
  static Error last(std::string call);

  int code() const { return code_; }
  const std::string& call() const { return call_; }
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  int code_ = 0;
  std::string call_;
};

template <typename T>
using Result = std::expected<T, Error>;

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
