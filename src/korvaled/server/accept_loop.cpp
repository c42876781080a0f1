#include "korvaled/server/accept_loop.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "diag/logging.h"
#include "korvaled/server/connection.h"

namespace korvaled::server {

namespace {

constexpr std::string_view kTarget = "korvaled::server";

// Waits for a connection on the (non-blocking) listener, or for the end;
// nothing once the end is asked for. The accepted socket is blocking and
// close-on-exec.
sys::Result<std::optional<sys::Fd>> accept_one(int listen_fd, StopRequest& stop) {
  for (;;) {
    if (stop.reason()) return std::optional<sys::Fd>();
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<sys::Fd>(sys::Fd(fd));
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p[3] = {{listen_fd, POLLIN, 0}, {stop.event_fd(), POLLIN, 0}, {stop.signal_fd(), POLLIN, 0}};
      if (::poll(p, 3, -1) < 0 && errno != EINTR) return std::unexpected(sys::Error::last("poll"));
      continue;
    }
    return std::unexpected(sys::Error::last("accept"));
  }
}

// The pause after a failed accept, cut short by the end.
void pause_unless_ending(StopRequest& stop, std::chrono::milliseconds pause) {
  pollfd p[2] = {{stop.event_fd(), POLLIN, 0}, {stop.signal_fd(), POLLIN, 0}};
  (void)::poll(p, 2, static_cast<int>(pause.count()));
}

// The thread of one connection; its stream is registered while it runs.
void serve_one(std::shared_ptr<sys::Fd> stream, std::shared_ptr<Daemon> daemon, std::uint64_t key) {
  auto ended = handle_connection(stream, daemon);
  if (!ended) diag::debug(kTarget, "connection ended", {{"error", ended.error().text()}});
  daemon->connections->closed(key);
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
    auto accepted = accept_one(listen_fd, *daemon->stop);
    if (!accepted) {
      diag::warn(kTarget, "accept failed", {{"error", accepted.error().text()}});
      pause_unless_ending(*daemon->stop, accept_backoff(++failures));
      continue;
    }
    if (!*accepted) return;
    failures = 0;
    auto stream = std::make_shared<sys::Fd>(std::move(**accepted));
    const std::uint64_t key = daemon->connections->opened(stream);
    auto started = daemon->connections->threads().spawn(
        "korvaled-conn", [stream, daemon, key]() mutable { serve_one(std::move(stream), std::move(daemon), key); });
    if (!started) {
      daemon->connections->closed(key);
      diag::error(kTarget, "could not spawn connection thread", {{"error", started.error()}});
    }
  }
}

}  // namespace korvaled::server
