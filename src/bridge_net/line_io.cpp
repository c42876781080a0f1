/*
 * Moves whole lines over a socket: read_request alternates between asking the reader for a
 * finished line and polling for more bytes, and write_line repeats send until nothing is left.
 * Bytes past a newline stay in the reader, so a connection must keep the same reader for all its
 * requests.
 */
#include "bridge_net/line_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/sys/socket.h"

namespace bridge_net::server {

LineRead read_request(int fd, bridge_wire::LineReader& reader, int stop_fd,
                      std::optional<std::chrono::steady_clock::time_point> deadline,
                      const std::function<void()>& heard) {
  char buffer[8192];
  for (;;) {
    if (auto line = reader.next_line()) return {ReadEnd::Line, std::move(*line)};
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int timeout = deadline ? sys::detail::poll_timeout(*deadline) : -1;
    const int n = ::poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {ReadEnd::Failed, {}};
    }
    // Looked at before the time-out and the data, so a stop wins even when request bytes are
    // ready.
    if (fds[1].revents != 0) return {ReadEnd::Stopped, {}};
    if (n == 0) return {ReadEnd::TimedOut, {}};
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, reader.room()), 0);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {ReadEnd::Failed, {}};
    }
    if (got == 0) {
      // A last line cut off by the end of the stream is still handed on.
      if (auto rest = reader.finish()) return {ReadEnd::Line, std::move(*rest)};
      return {ReadEnd::Closed, {}};
    }
    reader.feed(std::string_view(buffer, static_cast<size_t>(got)));
    if (heard) heard();
  }
}

bool write_line(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    line.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace bridge_net::server
