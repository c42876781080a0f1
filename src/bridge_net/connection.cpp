#include "bridge_net/connection.h"

#include <sys/socket.h>

#include "bridge_net/line_io.h"
#include "bridge_wire/exchange.h"

namespace bridge_net::server {

namespace bw = bridge_wire;

void set_send_timeout(int fd) {
  const timeval limit{5, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void serve_connection(int fd, Shared& shared, const ServerThreads& threads) {
  bw::LineReader reader(bw::limits::kRequestLineBytes);
  for (;;) {
    auto read = read_request(fd, reader, threads.stop_fd());
    if (read.end != ReadEnd::Line) return;
    const auto turn = bw::answer_line(read.line, bw::Transport::LocalSocket,
                                      [&](const bw::WireRequest& request) { return shared.serve_request(request); });
    if (!write_line(fd, turn.reply_line)) return;
    if (!turn.keep_open || shared.stopping()) return;
  }
}

}  // namespace bridge_net::server
