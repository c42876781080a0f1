#pragma once

#include <chrono>

#include "bridge_net/shared.h"
#include "bridge_net/threads.h"
#include "platform/sys/connection_places.h"

namespace bridge_net::server {

// A reply that cannot be sent within 5 s ends its connection.
void set_send_timeout(int fd);

// Serves one local-socket connection, request after request, until the peer
// closes, a line lacks its newline, a read or write fails, the server stops,
// or its place is taken: each request must arrive within `request_time` of
// the accept or of the previous reply, a long wait holds a wait place
// (refused as busy when none is left), and an idle connection may be closed
// for a newcomer (sys::ConnectionPlaces).
void serve_connection(sys::ConnectionPlaces::Place& place, Shared& shared, const ServerThreads& threads,
                      std::chrono::steady_clock::time_point accepted);

// Busy: says so, stops sending, reads what the peer sent for a moment (so
// that the close does not throw the answer away) and returns; the caller
// closes. For both transports, on their accept threads.
void turn_away(int fd, const Shared& shared, int stop_fd);

}  // namespace bridge_net::server
