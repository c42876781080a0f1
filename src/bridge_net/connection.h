#pragma once

#include <chrono>
#include <functional>

#include "bridge_net/shared.h"
#include "bridge_net/threads.h"
#include "bridge_wire/exchange.h"
#include "platform/sys/connection_places.h"

namespace bridge_net::server {

// A reply that cannot be sent within 5 s ends its connection.
void set_send_timeout(int fd);

// Serves one connection of either transport, request after request, until
// the peer closes, a line lacks its newline, a read or write fails, the
// server stops, or its place is taken: each request must arrive within
// `request_time` of the accept or of the previous reply, a long wait holds a
// wait place (refused as busy when none is left), and an idle connection may
// be closed for a newcomer (sys::ConnectionPlaces). `welcome`, when given,
// is asked once the first line is in whether the peer is served at all; a
// peer it refuses is closed without a word, so that one which never speaks
// costs no more than its place until its time is up.
void serve_connection(sys::ConnectionPlaces::Place& place, Shared& shared, const ServerThreads& threads,
                      std::chrono::steady_clock::time_point accepted,
                      bridge_wire::Transport transport = bridge_wire::Transport::LocalSocket,
                      const std::function<bool()>& welcome = {});

// Busy: says so, stops sending, reads what the peer sent for a moment (so
// that the close does not throw the answer away) and returns; the caller
// closes. For both transports, on their accept threads.
void turn_away(int fd, const Shared& shared, int stop_fd);

}  // namespace bridge_net::server
