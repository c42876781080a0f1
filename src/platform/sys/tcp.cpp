#include "platform/sys/tcp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "platform/errors/try.h"

namespace sys {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Result<Fd> tcp_socket() {
  // Close-on-exec is set as the socket is created, so a fork and exec on another thread cannot
  // inherit it in between.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(Error::last("socket"));
  return Fd(fd);
}

}  // namespace

Result<TcpListener> tcp_listen_loopback(std::uint16_t port, int backlog) {
  auto socket = TRY(tcp_socket());
  // A restarted server can take its port back while old connections linger
  // in TIME_WAIT.
  const int one = 1;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return std::unexpected(Error::last("setsockopt SO_REUSEADDR"));
  }
  const sockaddr_in address = loopback(port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(Error::last("bind 127.0.0.1:" + std::to_string(port)));
  }
  if (::listen(socket.get(), backlog) != 0) return std::unexpected(Error::last("listen"));
  // Asked of the kernel, since `port` may have been 0 and then says nothing about the port bound.
  auto bound = TRY(local_port(socket.get()));
  return TcpListener{std::move(socket), bound};
}

Result<Fd> tcp_connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  const std::string call = "connect 127.0.0.1:" + std::to_string(port);
  auto socket = TRY(tcp_socket());
  const sockaddr_in address = loopback(port);
  // Fixed once, before the connect, so that waits repeated after a signal share one time budget.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINTR leaves the connection in progress, just like EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(Error::last(call));
    for (;;) {
      pollfd entry{socket.get(), POLLOUT, 0};
      const int n = ::poll(&entry, 1, detail::poll_timeout(deadline));
      if (n > 0) break;
      // poll() sets no errno when it times out, so the code is given here.
      if (n == 0) return std::unexpected(Error(ETIMEDOUT, call));
      if (errno != EINTR) return std::unexpected(Error::last("poll"));
    }
    // A wake-up only says that the attempt is over. SO_ERROR tells how: 0 when connected,
    // ECONNREFUSED when nobody listens.
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &code, &size) != 0) {
      return std::unexpected(Error::last("getsockopt SO_ERROR"));
    }
    if (code != 0) return std::unexpected(Error(code, call));
  }
  TRY(set_nonblocking(socket.get(), false));
  return socket;
}

Result<void> set_tcp_nodelay(int fd, bool on) {
  const int value = on ? 1 : 0;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
    return std::unexpected(Error::last("setsockopt TCP_NODELAY"));
  }
  return {};
}

Result<std::uint16_t> local_port(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return std::unexpected(Error::last("getsockname"));
  }
  // `address` has the IPv4 layout, so its port means something only for that family.
  if (address.sin_family != AF_INET) return std::unexpected(Error(EAFNOSUPPORT, "getsockname"));
  return ntohs(address.sin_port);
}

}  // namespace sys
