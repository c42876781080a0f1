#pragma once

#include <chrono>
#include <memory>

#include "bridge_net/shared.h"
#include "bridge_net/threads.h"
#include "bridge_wire/command.h"
#include "platform/sys/fd.h"

// The loopback TCP transport. A TCP port can be reached by every user of
// the machine, so each connection is checked to come from this process's
// own user once its first request is in, and connections are bounded as on
// the local socket: each request must arrive in time, at most
// `max_connections` hold a place (the longest idle closed for a newcomer),
// and those that wait long hold one of `max_waits` wait places instead.
namespace bridge_net::server::tcp {

// next_task and wait_result waiting more than 15 s, portal calls and syncs.
bool is_long_wait(const bridge_wire::WireCommand& command);

// Whether the far end of a loopback connection, accepted at `accepted`,
// belongs to this process's effective user.
bool same_user(int fd, std::chrono::steady_clock::time_point accepted = std::chrono::steady_clock::now());

// The accept loop of one listener, until the server stops.
void accept_loop(sys::Fd listener, std::shared_ptr<Shared> shared, std::shared_ptr<ServerThreads> threads);

}  // namespace bridge_net::server::tcp
