#include "bridge_net/tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge_net/connection.h"
#include "bridge_net/peer_owner.h"
#include "bridge_net/server.h"
#include "bridge_wire/exchange.h"
#include "platform/sys/connection_places.h"
#include "platform/sys/error.h"
#include "platform/sys/thread.h"

namespace bridge_net::server {

namespace bw = bridge_wire;
using Clock = std::chrono::steady_clock;

namespace tcp {

namespace {

constexpr uint64_t kLongWaitMs = 15'000;

// After a failed accept: whether to wait on the listener again (none is left,
// or, out of descriptors, after a short back-off) rather than accept at once.
bool wait_again(int stop_fd) {
  if (errno == EINTR || errno == ECONNABORTED) return false;
  if (errno != EAGAIN && errno != EWOULDBLOCK) {
    pollfd stop{stop_fd, POLLIN, 0};
    ::poll(&stop, 1, 10);
  }
  return true;
}

}  // namespace

bool is_long_wait(const bw::WireCommand& command) {
  if (const auto* c = command.get_if<bw::WireCommand::NextTask>()) return c->timeout_ms > kLongWaitMs;
  if (const auto* c = command.get_if<bw::WireCommand::WaitResult>()) return c->timeout_ms > kLongWaitMs;
  const auto kind = command.kind();
  return kind == bw::CommandKind::Portal || kind == bw::CommandKind::PortalClose || kind == bw::CommandKind::Sync;
}

bool same_user(int fd, Clock::time_point accepted) { return peer_owner::of(fd, accepted) == ::geteuid(); }

// Every connection waiting is taken at each wake-up, and nothing slow is done
// here: the owner is asked on the connection's own thread, once it speaks,
// so that a flood of silent connections only passes through the places.
void accept_loop(sys::Fd listener, std::shared_ptr<Shared> shared, std::shared_ptr<ServerThreads> threads) {
  const auto places = sys::ConnectionPlaces::make(shared->limits().max_connections, shared->limits().max_waits);
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {threads->stop_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0 || shared->stopping()) return;
    for (;;) {
      sys::Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection.valid()) {
        if (wait_again(threads->stop_fd())) break;
        continue;
      }
      if (shared->stopping()) return;
      const auto accepted = Clock::now();
      set_send_timeout(connection.get());
      const int one = 1;
      (void)::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto place = places->admit(std::move(connection));
      if (!place) {
        // Told only after its owner is known: another user hears nothing.
        if (same_user(place.error().get(), accepted)) turn_away(place.error().get(), *shared, threads->stop_fd());
        continue;
      }
      // A connection whose thread cannot start is closed with its place.
      threads->spawn("korvale-bridge-conn",
                     [place = std::make_shared<sys::ConnectionPlaces::Place>(std::move(*place)), shared, threads,
                      accepted] {
                       const int fd = place->fd();
                       serve_connection(*place, *shared, *threads, accepted, bw::Transport::LoopbackTcp,
                                        [fd, accepted] { return same_user(fd, accepted); });
                     });
    }
  }
}

}  // namespace tcp

std::expected<TcpAddress, std::string> BridgeServer::listen_tcp(in_addr address) {
  sys::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) return std::unexpected(sys::Error::last("socket").text());
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_addr = address;
  bind_to.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&bind_to), sizeof bind_to) != 0) {
    return std::unexpected(sys::Error::last("bind").text());
  }
  if (::listen(listener.get(), SOMAXCONN) != 0) return std::unexpected(sys::Error::last("listen").text());
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    return std::unexpected(sys::Error::last("getsockname").text());
  }
  if (tcp_accept_.joinable()) return std::unexpected("this bridge already listens on TCP");
  try {
    tcp_accept_ = sys::spawn_thread("korvale-bridge-accept",
                                    [listener = std::make_shared<sys::Fd>(std::move(listener)), shared = shared_,
                                     threads = threads_] { tcp::accept_loop(std::move(*listener), shared, threads); });
  } catch (const std::system_error&) {
    // No thread: the port is bound but nobody is served on it.
  }
  tcp_ = TcpAddress{bound.sin_addr, ntohs(bound.sin_port)};
  return *tcp_;
}

}  // namespace bridge_net::server
