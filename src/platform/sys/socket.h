#pragma once

#include <chrono>
#include <optional>

#include "platform/sys/fd.h"

// What Unix and TCP stream sockets share. Listening sockets made by this
// layer are non-blocking (so that a connection that vanished between poll and
// accept cannot hang the accept); the sockets accept() hands out are blocking
// and close-on-exec.
namespace sys {

// Waits for the next connection.
Result<Fd> accept(int listen_fd);

// Waits at most `timeout` for a connection; nothing when none came.
Result<std::optional<Fd>> accept_for(int listen_fd, std::chrono::milliseconds timeout);

namespace detail {
// Milliseconds left until `deadline` as a poll() argument (never negative).
int poll_timeout(std::chrono::steady_clock::time_point deadline);
}  // namespace detail

}  // namespace sys
