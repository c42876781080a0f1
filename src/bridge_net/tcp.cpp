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
#include "bridge_net/line_io.h"
#include "bridge_net/proc_net.h"
#include "bridge_net/server.h"
#include "bridge_wire/busy_retry.h"
#include "bridge_wire/exchange.h"
#include "bridge_wire/frame.h"
#include "store/file_io.h"

namespace bridge_net::server {

namespace bw = bridge_wire;
using Clock = std::chrono::steady_clock;

namespace tcp {

namespace {

constexpr uint64_t kLongWaitMs = 15'000;

std::atomic<size_t>& counter(Shared& shared, Slot::Kind kind) {
  return kind == Slot::Kind::Connection ? shared.connection_slots : shared.wait_slots;
}

std::optional<proc_net::Address> address_of(int fd, bool peer) {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &size)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
  if (r != 0) return std::nullopt;
  return proc_net::Address::of(storage);
}

void serve_tcp(int fd, std::shared_ptr<Shared> shared, Slot slot, Clock::time_point accepted, int stop_fd) {
  bw::LineReader reader(bw::limits::kRequestLineBytes);
  auto deadline = accepted + shared->limits().request_time;
  for (;;) {
    auto read = read_request(fd, reader, stop_fd, deadline);
    if (read.end != ReadEnd::Line) return;
    bool refused_wait = false;
    const auto turn = bw::answer_line(read.line, bw::Transport::LoopbackTcp, [&](const bw::WireRequest& request) {
      if (slot.kind() == Slot::Kind::Connection && is_long_wait(request.command) &&
          shared->lock().bridge().authenticate(request.auth)) {
        auto wait = Slot::take(shared, Slot::Kind::Wait);
        if (!wait) {
          refused_wait = true;
          return bw::busy();
        }
        slot = std::move(*wait);  // the connection place is given back
      }
      return shared->serve_request(request);
    });
    if (!write_line(fd, turn.reply_line)) return;
    if (!turn.keep_open || refused_wait || shared->stopping()) return;
    deadline = Clock::now() + shared->limits().request_time;
  }
}

}  // namespace

std::optional<Slot> Slot::take(std::shared_ptr<Shared> shared, Kind kind) {
  auto& count = counter(*shared, kind);
  const size_t limit = kind == Kind::Connection ? shared->limits().max_connections : shared->limits().max_waits;
  size_t now = count.load();
  do {
    if (now >= limit) return std::nullopt;
  } while (!count.compare_exchange_weak(now, now + 1));
  return Slot(std::move(shared), kind);
}

Slot::Slot(Slot&& other) noexcept : shared_(std::move(other.shared_)), kind_(other.kind_) {}

Slot& Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    if (shared_) --counter(*shared_, kind_);
    shared_ = std::move(other.shared_);
    kind_ = other.kind_;
  }
  return *this;
}

Slot::~Slot() {
  if (shared_) --counter(*shared_, kind_);
}

bool is_long_wait(const bw::WireCommand& command) {
  if (const auto* c = command.get_if<bw::WireCommand::NextTask>()) return c->timeout_ms > kLongWaitMs;
  if (const auto* c = command.get_if<bw::WireCommand::WaitResult>()) return c->timeout_ms > kLongWaitMs;
  const auto kind = command.kind();
  return kind == bw::CommandKind::Portal || kind == bw::CommandKind::PortalClose || kind == bw::CommandKind::Sync;
}

bool same_user(int fd) {
  const auto peer = address_of(fd, true);
  const auto own = address_of(fd, false);
  if (!peer || !own) return false;
  const auto rows = proc_net::read();
  const auto status = store::read_file("/proc/self/status");
  if (!status || !*status) return false;
  const auto uid = proc_net::effective_uid(**status);
  if (!uid || !rows) return false;
  return proc_net::peer_uid(*rows, *peer, *own) == uid;
}

void accept_loop(sys::Fd listener, std::shared_ptr<Shared> shared, std::shared_ptr<ServerThreads> threads) {
  for (;;) {
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {threads->stop_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0 || shared->stopping()) return;
    sys::Fd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        pollfd stop{threads->stop_fd(), POLLIN, 0};
        ::poll(&stop, 1, 10);  // out of descriptors: back off instead of spinning
      }
      continue;
    }
    if (shared->stopping()) return;
    if (!same_user(connection.get())) continue;  // closed without a word
    const auto accepted = Clock::now();
    set_send_timeout(connection.get());
    const int one = 1;
    (void)::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto slot = Slot::take(shared, Slot::Kind::Connection);
    if (!slot) {
      turn_away(connection.get(), *shared, threads->stop_fd());
      continue;
    }
    threads->spawn("korvale-bridge-conn",
                   [fd = std::make_shared<sys::Fd>(std::move(connection)), shared,
                    slot = std::make_shared<Slot>(std::move(*slot)), accepted, stop = threads->stop_fd()]() mutable {
                     serve_tcp(fd->get(), shared, std::move(*slot), accepted, stop);
                   });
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
