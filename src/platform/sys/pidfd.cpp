/*
 * Wraps the Linux pidfd system calls, made through syscall() and compiled in only where the
 * headers define their numbers. Elsewhere opening and signalling return ENOSYS, just as a kernel
 * without the calls would, so a caller needs one fallback for both. Waiting needs only poll, since
 * a pidfd turns readable when its process exits.
 */
#include "platform/sys/pidfd.h"

#include <errno.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace sys {

namespace {
// Linux hands out pidfds close-on-exec anyway; PIDFD_NONBLOCK would be the
// only flag and is not wanted here.
constexpr unsigned kNoFlags = 0;
}  // namespace

Result<Fd> pidfd_open(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, kNoFlags);
  if (fd < 0) return std::unexpected(Error::last("pidfd_open"));
  return Fd(static_cast<int>(fd));
#else
  (void)pid;
  return std::unexpected(Error(ENOSYS, "pidfd_open"));
#endif
}

Result<bool> pidfd_wait_exit(int pidfd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout.count() < 0;
  const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  for (;;) {
    int wait_ms = -1;
    if (!forever) {
      // Rounded up, so that 0.4 ms left waits 1 ms rather than giving up early; a deadline already
      // past clamps to 0, which still looks once.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    pollfd entry{pidfd, POLLIN, 0};
    const int n = ::poll(&entry, 1, wait_ms);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return std::unexpected(Error::last("poll pidfd"));
  }
}

Result<void> pidfd_send_signal(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
  if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) != 0) {
    return std::unexpected(Error::last("pidfd_send_signal"));
  }
  return {};
#else
  (void)pidfd;
  (void)signal;
  return std::unexpected(Error(ENOSYS, "pidfd_send_signal"));
#endif
}

}  // namespace sys
