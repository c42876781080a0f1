#pragma once

#include <chrono>
#include <cstdint>

#include "platform/sys/fd.h"
#include "platform/sys/socket.h"

// TCP on the loopback interface (127.0.0.1) only.
namespace sys {

struct TcpListener {
  Fd fd;               // non-blocking; accept with sys::accept / accept_for
  std::uint16_t port;  // the bound port (the one the kernel chose for port 0)
};

// Listens on 127.0.0.1:`port`; port 0 lets the kernel pick a free one.
Result<TcpListener> tcp_listen_loopback(std::uint16_t port = 0, int backlog = 128);

// Connects to 127.0.0.1:`port` within `timeout` (ETIMEDOUT past it). The
// socket returned is blocking.
Result<Fd> tcp_connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout);

Result<void> set_tcp_nodelay(int fd, bool on = true);

// The local port a socket is bound to.
Result<std::uint16_t> local_port(int fd);

}  // namespace sys
