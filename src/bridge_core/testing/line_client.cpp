/*
 * Speaks the line protocol over a blocking stream socket that either connect function opens.
 * Received bytes collect in pending_, which read_line and closed_by_server share, so what one call
 * leaves over is seen by the next. exchange ties the pieces together: encode, send, read one line,
 * decode.
 */
#include "bridge_core/testing/line_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "bridge_core/testing/fixtures.h"
#include "bridge_wire/frame.h"
#include "platform/sys/tcp.h"
#include "platform/sys/unix_socket.h"

namespace bridge_core_testing {

namespace bw = bridge_wire;

std::expected<LineClient, sys::Error> LineClient::unix_socket(const std::string& path) {
  auto fd = sys::unix_connect(path, std::chrono::seconds(5));
  if (!fd) return std::unexpected(std::move(fd.error()));
  return LineClient(std::move(*fd));
}

std::expected<LineClient, sys::Error> LineClient::tcp(uint16_t port) {
  auto fd = sys::tcp_connect_loopback(port, std::chrono::seconds(5));
  if (!fd) return std::unexpected(std::move(fd.error()));
  return LineClient(std::move(*fd));
}

// A send may take only part of the bytes, so the loop drops what went out and goes on with the
// rest. Empty input succeeds without touching the socket.
bool LineClient::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and could end the
    // test process instead of returning false.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> LineClient::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  for (;;) {
    // Buffered lines are looked for before the deadline is checked, so "a\nb\n" received at once
    // serves two calls, the second even with a limit of zero.
    if (const size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end + 1);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool LineClient::closed_by_server(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Bytes left over from an earlier read_line count as something sent too, so a close then gives
    // false.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return pending_.empty();
    if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

std::optional<bw::WireReply> LineClient::exchange(const bw::WireRequest& request) {
  if (!send_raw(bw::encode_line(request))) return std::nullopt;
  // The reply is simply the next line, not matched by id: an unread earlier reply would be taken
  // for this one.
  auto line = read_line();
  if (!line) return std::nullopt;
  auto reply = bw::decode_line<bw::WireReply>(*line);
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

bw::WireRequest request_of(uint64_t node, bw::WireCommand command, std::string id) {
  return bw::WireRequest{1, std::move(id), {"terminal-" + std::to_string(node), token_for(node)}, std::move(command)};
}

}  // namespace bridge_core_testing
