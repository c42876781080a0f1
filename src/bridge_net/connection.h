#pragma once

#include "bridge_net/shared.h"
#include "bridge_net/threads.h"

namespace bridge_net::server {

// A reply that cannot be sent within 5 s ends its connection.
void set_send_timeout(int fd);

// Serves one local-socket connection, request after request, until the peer
// closes, a line lacks its newline, a read or write fails, or the server stops.
void serve_connection(int fd, Shared& shared, const ServerThreads& threads);

}  // namespace bridge_net::server
