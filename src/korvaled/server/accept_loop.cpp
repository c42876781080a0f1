#include "korvaled/server/accept_loop.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "diag/logging.h"
#include "korvaled/server/connection.h"

namespace korvaled::server {

namespace {

constexpr std::string_view kTarget = "korvaled::server";

// Waits for a connection on the (non-blocking) listener; the accepted socket
// is blocking and close-on-exec.
sys::Result<sys::Fd> accept_one(int listen_fd) {
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return sys::Fd(fd);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{listen_fd, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return std::unexpected(sys::Error::last("poll"));
      continue;
    }
    return std::unexpected(sys::Error::last("accept"));
  }
}

}  // namespace

std::chrono::milliseconds accept_backoff(unsigned failures) {
  if (failures == 0) return std::chrono::milliseconds(0);
  const unsigned shift = std::min(failures - 1, 10u);
  return std::min(kMaxBackoff, kFirstBackoff * (1u << shift));
}

void serve(int listen_fd, std::shared_ptr<Daemon> daemon) {
  unsigned failures = 0;
  for (;;) {
    auto accepted = accept_one(listen_fd);
    if (!accepted) {
      diag::warn(kTarget, "accept failed", {{"error", accepted.error().text()}});
      std::this_thread::sleep_for(accept_backoff(++failures));
      continue;
    }
    failures = 0;
    auto stream = std::make_shared<sys::Fd>(std::move(*accepted));
    auto started = spawn_detached("korvaled-conn", [stream, daemon] {
      auto ended = handle_connection(std::move(*stream), daemon);
      if (!ended) diag::debug(kTarget, "connection ended", {{"error", ended.error()}});
    });
    if (!started) diag::error(kTarget, "could not spawn connection thread", {{"error", started.error()}});
  }
}

}  // namespace korvaled::server
