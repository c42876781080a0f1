#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/fd.h"

// The sockets the tool opens: numeric socket addresses, TCP connects with a
// time limit to any address, and one connected stream that is read and
// written without ever raising SIGPIPE.
namespace korvale_cli::net {

// An IPv4 or IPv6 address with a port.
class SocketAddress {
 public:
  // "1.2.3.4:80" or "[::1]:80"; host names are not addresses. The port is
  // 1 to 5 decimal digits up to 65535.
  static std::optional<SocketAddress> parse(std::string_view text);
  // An address the system handed over (resolver, getpeername).
  static std::optional<SocketAddress> from(const sockaddr* address, socklen_t length);
  // An IP address alone ("1.2.3.4", "::1"), with the given port.
  static std::optional<SocketAddress> parse_ip(std::string_view text, uint16_t port = 0);
  static SocketAddress loopback_v4(uint16_t port);

  // "1.2.3.4:80", "[::1]:3128".
  std::string text() const;
  // The address alone, "1.2.3.4" or "::1".
  std::string ip_text() const;
  bool is_v4() const { return storage_.ss_family == AF_INET; }
  // 127.0.0.0/8 or ::1.
  bool is_loopback() const;
  // The IPv4 address in host byte order (0 for IPv6).
  uint32_t v4_bits() const;
  uint16_t port() const;
  bool same_ip(const SocketAddress& other) const;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t length() const { return length_; }

 private:
  sockaddr_storage storage_{};
  socklen_t length_ = 0;
};

// A connected stream socket, closed when dropped.
class Conn {
 public:
  Conn() = default;
  explicit Conn(sys::Fd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }
  bool valid() const { return fd_.valid(); }

  // Reads and writes after which a read that waits longer fails with
  // EAGAIN; zero means no limit.
  sys::Result<void> set_read_timeout(std::chrono::microseconds timeout);
  sys::Result<void> set_nodelay();

  // Writes every byte, going on after interruptions. A peer that closed its
  // end gives EPIPE as an error, never a signal; a write that takes nothing
  // gives EIO ("failed to write whole buffer" for the caller to say).
  sys::Result<void> write_all(std::string_view bytes);
  // One read of at most `size` bytes, repeated after interruptions; 0 is
  // the end of the stream.
  sys::Result<size_t> read_some(char* data, size_t size);
  // The bytes up to and with the first line feed, at most `limit` of them;
  // what the same read brought after the line feed is dropped. The end of
  // the stream or the limit ends the line without one.
  sys::Result<std::string> read_line(size_t limit);

 private:
  sys::Fd fd_;
};

// Connects a TCP socket to `address` within `timeout`; the socket returned
// is blocking and close-on-exec.
sys::Result<sys::Fd> tcp_connect(const SocketAddress& address, std::chrono::milliseconds timeout);

}  // namespace korvale_cli::net
