#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/sys/fd.h"
#include "platform/sys/socket.h"

// Unix domain stream sockets at a path in the file system.
namespace sys {

// The longest path a Unix socket can have (sun_path less its final NUL).
inline constexpr size_t kMaxUnixPathLength = 107;

// Listens at `path`; the socket file gets exactly `mode` (for example 0600).
// The mode is in place before listen(), so nobody can connect while it is
// wider. A stale socket file (nobody accepts on it) is replaced; a live one
// gives EADDRINUSE, anything else at the path EEXIST. Longer paths than
// kMaxUnixPathLength give ENAMETOOLONG. Accept with sys::accept / accept_for.
Result<Fd> unix_listen(const std::string& path, mode_t mode, int backlog = 128);

// Connects, waiting at most `timeout` for room in a full listen queue.
// A missing socket fails at once (ENOENT), a dead one with ECONNREFUSED, a
// queue still full at the deadline with ETIMEDOUT.
Result<Fd> unix_connect(const std::string& path, std::chrono::milliseconds timeout);

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Who is on the other end of a connected Unix socket, as the kernel saw it
// at connect time (SO_PEERCRED).
Result<PeerCredentials> peer_credentials(int fd);

}  // namespace sys
