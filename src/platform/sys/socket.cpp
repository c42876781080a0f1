/*
 * Takes connections from a listening descriptor: poll waits until it is readable, then accept4
 * takes the connection. When the connection has vanished in between, try_accept gives an empty
 * optional and the callers go back to poll. accept waits without limit, while accept_for fixes one
 * deadline at the start and gives poll only the time left on each pass.
 */
#include "platform/sys/socket.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>

#include "platform/errors/try.h"

namespace sys {

namespace detail {

int poll_timeout(std::chrono::steady_clock::time_point deadline) {
  // Rounded up: 0.4 ms left gives 1, where 0 would make poll return at once and accept_for give up
  // early.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace detail

namespace {

// Errors that only mean this one connection died before we took it.
bool connection_gone(int code) {
  return code == ECONNABORTED || code == EPROTO || code == ENETDOWN || code == ENOPROTOOPT || code == EHOSTDOWN ||
         code == ENONET || code == EHOSTUNREACH || code == EOPNOTSUPP || code == ENETUNREACH;
}

// One attempt: a socket, nothing yet (EAGAIN), or an error.
Result<std::optional<Fd>> try_accept(int listen_fd) {
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<Fd>(Fd(fd));
    if (errno == EINTR || connection_gone(errno)) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Fd>();
    return std::unexpected(Error::last("accept"));
  }
}

// Waits until the listener is readable; false when the time ran out.
Result<bool> wait_readable(int fd, int timeout_ms) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int n = ::poll(&entry, 1, timeout_ms);
    if (n > 0) {
      // poll reports a descriptor that is not open through revents and not as a failure, so it
      // becomes an error here.
      if (entry.revents & POLLNVAL) return std::unexpected(Error(EBADF, "accept"));
      return true;
    }
    if (n == 0) return false;
    if (errno != EINTR) return std::unexpected(Error::last("poll"));
  }
}

}  // namespace

Result<Fd> accept(int listen_fd) {
  for (;;) {
    TRY(wait_readable(listen_fd, -1));
    auto got = TRY(try_accept(listen_fd));
    if (got) return std::move(*got);
  }
}

Result<std::optional<Fd>> accept_for(int listen_fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto ready = TRY(wait_readable(listen_fd, detail::poll_timeout(deadline)));
    if (!ready) return std::optional<Fd>();
    auto got = try_accept(listen_fd);
    // An error and a taken connection both leave here; only an empty optional goes on to the
    // deadline check.
    if (!got || *got) return got;
    if (std::chrono::steady_clock::now() >= deadline) return std::optional<Fd>();
  }
}

}  // namespace sys
