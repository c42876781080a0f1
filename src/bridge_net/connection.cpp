#include "bridge_net/connection.h"

#include <sys/socket.h>

#include "bridge_net/line_io.h"
#include "bridge_wire/frame.h"

namespace bridge_net::server {

namespace bw = bridge_wire;

void set_send_timeout(int fd) {
  const timeval limit{5, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

std::string answer_line(Shared& shared, std::string_view line) {
  auto request = bw::decode_line<bw::WireRequest>(line);
  if (!request) {
    return bw::encode_line(bw::WireReply{1, "", bw::error(bw::ErrorCode::InvalidRequest, request.error().text())});
  }
  auto response = shared.serve_request(*request);
  return bw::encode_line(bw::WireReply{1, std::move(request->request_id), std::move(response)});
}

void serve_connection(int fd, Shared& shared, const ServerThreads& threads) {
  bw::LineReader reader(bw::limits::kRequestLineBytes);
  for (;;) {
    auto read = read_request(fd, reader, threads.stop_fd());
    if (read.end != ReadEnd::Line) return;
    const bool whole = read.line.back() == '\n';
    if (!write_line(fd, answer_line(shared, read.line))) return;
    if (!whole || shared.stopping()) return;
  }
}

}  // namespace bridge_net::server
