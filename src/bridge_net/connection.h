#pragma once

#include "bridge_net/shared.h"
#include "bridge_net/threads.h"

namespace bridge_net::server {

// A reply that cannot be sent within 5 s ends its connection.
void set_send_timeout(int fd);

// Serves one local-socket connection, request after request, until the peer
// closes, a line lacks its newline, a read or write fails, or the server stops.
void serve_connection(int fd, Shared& shared, const ServerThreads& threads);

// The reply line to one request line: the served request, or the
// decoder's refusal with an empty request id.
std::string answer_line(Shared& shared, std::string_view line);

}  // namespace bridge_net::server
