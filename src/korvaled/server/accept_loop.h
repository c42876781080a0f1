#pragma once

#include <chrono>
#include <memory>

#include "korvaled/server/daemon.h"

// The accept loop: one "korvaled-conn" thread per desktop connection, no
// limit, nobody waits for anybody. When accepting fails for want of
// resources (descriptors, memory), the loop pauses before it tries again,
// doubling the pause up to a second, so it never spins. It returns once the
// end of the service is asked for (Daemon::stop); the connections are then
// the end's to close (Daemon::connections).
namespace korvaled::server {

inline constexpr auto kFirstBackoff = std::chrono::milliseconds(10);
inline constexpr auto kMaxBackoff = std::chrono::milliseconds(1000);

// The pause before the next accept after `failures` failures in a row.
std::chrono::milliseconds accept_backoff(unsigned failures);

void serve(int listen_fd, std::shared_ptr<Daemon> daemon);

}  // namespace korvaled::server
