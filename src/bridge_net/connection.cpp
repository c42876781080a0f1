#include "bridge_net/connection.h"

#include <sys/socket.h>

#include <cerrno>

#include <utility>

#include "bridge_net/line_io.h"
#include "bridge_net/tcp.h"
#include "bridge_wire/busy_retry.h"
#include "bridge_wire/exchange.h"
#include "bridge_wire/frame.h"

namespace bridge_net::server {

namespace bw = bridge_wire;
using Clock = std::chrono::steady_clock;

namespace {

// The peer still holds its end: no end of stream waits to be read (a peer
// that sent more, or nothing, is there), and the socket has no error.
bool still_there(int fd) {
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return true;
  if (n == 0) return false;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Waits for the asker's word that it wrote out the task just held for it,
// and answers that word: the task is the asker's when the word comes
// within its hold. A word that comes later, while the connection still
// waits for it, is refused in words, as the bridge decides.
bool taken(int fd, bw::LineReader& reader, Shared& shared, const ServerThreads& threads, bw::Transport transport,
           const bridge_core::Bridge::Handed& handed) {
  const auto hold = std::chrono::milliseconds(bridge_core::TaskFlow::kLeaseMs);
  auto read = read_request(fd, reader, threads.stop_fd(), Clock::now() + hold + shared.limits().request_time);
  if (read.end != ReadEnd::Line) return false;
  bool confirmed = false;
  const auto turn = bw::answer_line(read.line, transport, [&](const bw::WireRequest& request) {
    const auto* word = request.command.get_if<bw::WireCommand::TaskTaken>();
    if (word == nullptr || word->task_id != handed.task_id) {
      return bw::error(bw::ErrorCode::InvalidRequest, "only task_taken for the task just handed out may come next");
    }
    auto answer = shared.take(request, handed);
    confirmed = answer.kind() == bw::ResponseKind::TaskTaken;
    return answer;
  });
  // Confirmed is the asker's, whether or not the answer reaches it.
  (void)write_line(fd, turn.reply_line);
  return confirmed;
}

}  // namespace

void set_send_timeout(int fd) {
  const timeval limit{5, 0};
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void serve_connection(sys::ConnectionPlaces::Place& place, Shared& shared, const ServerThreads& threads,
                      Clock::time_point accepted, bw::Transport transport, const std::function<bool()>& welcome) {
  const int fd = place.fd();
  bw::LineReader reader(bw::limits::kRequestLineBytes);
  auto deadline = accepted + shared.limits().request_time;
  bool welcomed = false;
  for (;;) {
    auto read = read_request(fd, reader, threads.stop_fd(), deadline, [&] { place.heard(); });
    if (read.end != ReadEnd::Line) return;
    if (welcome && !std::exchange(welcomed, true) && !welcome()) return;
    // Closed for a newcomer while the line came: dropped unserved.
    if (!place.busy()) return;
    bool refused_wait = false;
    bool waited = false;
    Asker asker{.present = [fd] { return still_there(fd); }};
    const auto turn = bw::answer_line(read.line, transport, [&](const bw::WireRequest& request) {
      // A long wait gives its place to others.
      if (tcp::is_long_wait(request.command) && shared.lock().bridge().authenticate(request.auth)) {
        if (!place.begin_wait()) {
          refused_wait = true;
          return bw::busy();
        }
        waited = true;
      }
      return shared.serve_request(request, &asker);
    });
    if (!write_line(fd, turn.reply_line)) {
      // A task counts as handed out only once its answer is written.
      if (asker.handed) shared.take_back(*asker.handed, false);
      return;
    }
    // One held for the asker is its own only once it says, in time, that
    // it wrote it out: a waiter stopped, killed, or whose output went
    // nowhere leaves it to the recipient's next ask at once. It holds its
    // wait place meanwhile.
    if (asker.handed && asker.handed->lease && !taken(fd, reader, shared, threads, transport, *asker.handed)) {
      shared.take_back(*asker.handed, true);
      return;
    }
    if (!turn.keep_open || refused_wait || shared.stopping()) return;
    if (waited) {
      if (!place.end_wait()) return;
    } else {
      place.idle();
    }
    deadline = Clock::now() + shared.limits().request_time;
  }
}

void turn_away(int fd, const Shared& shared, int stop_fd) {
  if (!write_line(fd, bw::encode_line(bw::WireReply{1, "", bw::busy()}))) return;
  ::shutdown(fd, SHUT_WR);
  bw::LineReader reader(bw::limits::kRequestLineBytes);
  (void)read_request(fd, reader, stop_fd, Clock::now() + shared.limits().drain_time);
}

}  // namespace bridge_net::server
