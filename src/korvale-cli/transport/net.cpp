/*
 * Turns address text and system sockaddrs into SocketAddress values, opens TCP connections to them
 * and moves bytes over a connected socket. Parsing sets family, port and length together or gives
 * nothing, so the accessors can pick the sockaddr layout by family alone. tcp_connect() takes such
 * an address and hands back an owned, blocking descriptor, which a Conn can then hold for its
 * reads and writes. Failed system calls come back as sys::Error values, while interrupted sends,
 * receives and polls are simply repeated.
 */
#include "korvale-cli/transport/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/errors/try.h"
#include "platform/sys/socket.h"

namespace korvale_cli::net {
namespace {

// The cap of five characters keeps the value at 99999 or less, so it cannot overflow before the
// range check. 65536 is refused there; leading zeros pass, so 00080 gives 80.
std::optional<uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<SocketAddress> SocketAddress::parse_ip(std::string_view text, uint16_t port) {
  const std::string ip(text);
  if (ip.find('\0') != std::string::npos) return std::nullopt;
  SocketAddress out;
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, ip.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&out.storage_, &v4, sizeof v4);
    out.length_ = sizeof v4;
    return out;
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, ip.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&out.storage_, &v6, sizeof v6);
    out.length_ = sizeof v6;
    return out;
  }
  return std::nullopt;
}

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
  // An IPv6 host has colons of its own, so the port follows the last one: [::1]:80 splits into
  // [::1] and 80.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::nullopt;
    host = host.substr(1, host.size() - 2);
    auto address = parse_ip(host, *port);
    if (!address || address->is_v4()) return std::nullopt;
    return address;
  }
  auto address = parse_ip(host, *port);
  // Without brackets only IPv4 is accepted. ::1:80 splits into ::1 and 80 here and is refused,
  // since the same text also reads as one IPv6 address.
  if (!address || !address->is_v4()) return std::nullopt;
  return address;
}

std::optional<SocketAddress> SocketAddress::from(const sockaddr* address, socklen_t length) {
  if (address == nullptr) return std::nullopt;
  SocketAddress out;
  // The length must cover the whole structure, or the copy would read past the caller's buffer.
  // From a longer buffer only the structure's own size is copied and recorded.
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&out.storage_, address, sizeof(sockaddr_in));
    out.length_ = sizeof(sockaddr_in);
    return out;
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    std::memcpy(&out.storage_, address, sizeof(sockaddr_in6));
    out.length_ = sizeof(sockaddr_in6);
    return out;
  }
  return std::nullopt;
}

SocketAddress SocketAddress::loopback_v4(uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SocketAddress out;
  std::memcpy(&out.storage_, &v4, sizeof v4);
  out.length_ = sizeof v4;
  return out;
}

std::string SocketAddress::ip_text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (is_v4()) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage_);
    ::inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer);
  } else {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage_);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
  }
  return buffer;
}

std::string SocketAddress::text() const {
  const std::string port_text = std::to_string(port());
  return is_v4() ? ip_text() + ":" + port_text : "[" + ip_text() + "]:" + port_text;
}

uint16_t SocketAddress::port() const {
  if (is_v4()) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
}

uint32_t SocketAddress::v4_bits() const {
  if (!is_v4()) return 0;
  return ntohl(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr.s_addr);
}

bool SocketAddress::is_loopback() const {
  if (is_v4()) return (v4_bits() >> 24) == 127;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage_);
  return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

bool SocketAddress::same_ip(const SocketAddress& other) const {
  if (storage_.ss_family != other.storage_.ss_family) return false;
  if (is_v4()) return v4_bits() == other.v4_bits();
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
  const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage_);
  return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
}

sys::Result<void> Conn::set_read_timeout(std::chrono::microseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000);
  if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    return std::unexpected(sys::Error::last("setsockopt SO_RCVTIMEO"));
  }
  return {};
}

sys::Result<void> Conn::set_nodelay() {
  const int one = 1;
  if (::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    return std::unexpected(sys::Error::last("setsockopt TCP_NODELAY"));
  }
  return {};
}

// send() may take only part of the data, so the loop drops what was taken and sends the rest.
// After an error, some leading bytes may already have gone out.
sys::Result<void> Conn::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys::Error::last("write"));
    }
    if (n == 0) return std::unexpected(sys::Error(EIO, "write"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

sys::Result<size_t> Conn::read_some(char* data, size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), data, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return std::unexpected(sys::Error::last("read"));
  }
}

sys::Result<std::string> Conn::read_line(size_t limit) {
  std::string line;
  char buffer[16384];
  while (line.size() < limit) {
    // Asking only for the room left keeps the line within the limit: with a limit of 10 and 6
    // bytes held, at most 4 are read. A read error returns from here, and the bytes gathered so
    // far are lost.
    auto n = TRY(read_some(buffer, std::min(sizeof buffer, limit - line.size())));
    if (n == 0) break;
    const size_t before = line.size();
    line.append(buffer, n);
    // Earlier reads brought no line feed, so the search starts at the new bytes. A feed at index 2
    // cuts the line to 3 bytes.
    if (const size_t newline = line.find('\n', before); newline != std::string::npos) {
      line.resize(newline + 1);
      break;
    }
  }
  return line;
}

sys::Result<sys::Fd> tcp_connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
  const std::string call = "connect " + address.text();
  // Non-blocking, so that connect() returns at once and the waiting is done by poll(), which can
  // keep to the timeout.
  const int raw = ::socket(address.get()->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (raw < 0) return std::unexpected(sys::Error::last("socket"));
  sys::Fd fd(raw);
  // One fixed deadline serves every round, so signals that interrupt poll() don't stretch the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (::connect(fd.get(), address.get(), address.length()) != 0) {
    // EINTR leaves the connection in progress, just like EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(sys::Error::last(call));
    for (;;) {
      pollfd entry{fd.get(), POLLOUT, 0};
      const int n = ::poll(&entry, 1, sys::detail::poll_timeout(deadline));
      if (n > 0) break;
      if (n == 0) return std::unexpected(sys::Error(ETIMEDOUT, call));
      if (errno != EINTR) return std::unexpected(sys::Error::last("poll"));
    }
    // poll() also wakes for a failed connection. SO_ERROR tells the two apart: 0 means connected,
    // anything else is the errno, such as ECONNREFUSED.
    int code = 0;
    socklen_t size = sizeof code;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &code, &size) != 0) {
      return std::unexpected(sys::Error::last("getsockopt SO_ERROR"));
    }
    if (code != 0) return std::unexpected(sys::Error(code, call));
  }
  // Left non-blocking, the socket would make Conn::read_some() fail with EAGAIN whenever no data
  // was waiting.
  TRY(sys::set_nonblocking(fd.get(), false));
  return fd;
}

}  // namespace korvale_cli::net
