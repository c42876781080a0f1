#include "korvaled/hook/listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "bridge_net/tcp.h"
#include "diag/logging.h"
#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"
#include "platform/sys/thread.h"
#include "platform/sys/thread_set.h"

namespace korvaled::hook {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "korvaled::hook_http";
constexpr auto kAcceptPoll = 200ms;
// Reading what a turned-away peer sent, so that the close does not reset
// the answer away.
constexpr auto kDrainTime = 100ms;
constexpr std::string_view kBusyBody = R"({"error":"the hook endpoint is busy; try again"})";

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Every place is held by a terminal's post: 503, then the connection closes.
void turn_away(const sys::Fd& connection) {
  if (!write_all(connection.get(), render(Answer{503, std::string(kBusyBody)}))) return;
  ::shutdown(connection.get(), SHUT_WR);
  const auto deadline = Clock::now() + kDrainTime;
  const Source source = timed_socket(connection.get(), deadline);
  char buffer[kBufferSize];
  for (size_t drained = 0; drained < kHeadBudget + kBodyLimit;) {
    const ssize_t n = source(buffer, sizeof buffer);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
}

}  // namespace

struct Listener::State {
  sys::Fd fd;
  Times times;
  std::atomic<bool> stopping{false};
  std::shared_ptr<sys::ConnectionPlaces> places = sys::ConnectionPlaces::make(kMaxConnections);
  // The accept thread, in a set of its own: a stop made on that very
  // thread lets it end by itself rather than wait for itself.
  sys::ThreadSet accepting;
  // The connections' threads, and their descriptors while they are served,
  // so that the stop can end their reads. A descriptor leaves the map
  // before its place closes it, so a stop never reaches a reused number.
  sys::ThreadSet connections;
  std::mutex mutex;
  std::map<std::uint64_t, int> open;
  std::uint64_t next_key = 1;

  std::uint64_t opened(int fd) {
    std::lock_guard lock(mutex);
    open.emplace(next_key, fd);
    return next_key++;
  }
  void closed(std::uint64_t key) {
    std::lock_guard lock(mutex);
    open.erase(key);
  }
};

Listener::Listener(sys::Fd fd, std::uint16_t port, Times times) : state_(std::make_shared<State>()), port_(port) {
  state_->fd = std::move(fd);
  state_->times = times;
}

Listener::~Listener() { stop(); }

std::expected<std::unique_ptr<Listener>, sys::Error> Listener::bind(Times times) {
  auto bound = sys::tcp_listen_loopback(0);
  if (!bound) return std::unexpected(std::move(bound.error()));
  return std::unique_ptr<Listener>(new Listener(std::move(bound->fd), bound->port, times));
}

void serve_connection(sys::ConnectionPlaces::Place& place, HookTarget& target, Clock::time_point accepted,
                      Times times) {
  const int fd = place.fd();
  auto deadline = accepted + times.token;
  auto request = read_request(timed_socket(fd, deadline), [&](const Request& head) {
    const auto given = credentials(head);
    if (!given || !target.knows_terminal(given->first, given->second)) return;
    // A terminal's own post: it keeps its place and may take its time.
    if (place.busy()) deadline = accepted + times.whole;
  });
  const Answer reply = request ? answer(target, *request) : Answer{request.error(), ""};
  if (!write_all(fd, render(reply))) {
    diag::debug(kTarget, "hook connection ended", {{"error", sys::Error::last("send").text()}});
  }
  ::shutdown(fd, SHUT_RDWR);
}

std::expected<void, sys::Error> Listener::serve(std::shared_ptr<HookTarget> target) {
  auto state = state_;
  auto accepting = state->accepting.spawn("korvaled-hook-http", [state, target] {
    while (!state->stopping.load()) {
      auto accepted = sys::accept_for(state->fd.get(), kAcceptPoll);
      if (!accepted || !*accepted) continue;
      const auto at = Clock::now();
      // Another user's peer has no business here: closed without a word.
      if (!bridge_net::server::tcp::same_user((*accepted)->get())) continue;
      auto place = state->places->admit(std::move(**accepted));
      if (!place) {
        turn_away(place.error());
        continue;
      }
      auto held = std::make_shared<sys::ConnectionPlaces::Place>(std::move(*place));
      const std::uint64_t key = state->opened(held->fd());
      auto started = state->connections.spawn("korvaled-hook", [state, held, target, at, key, times = state->times] {
        serve_connection(*held, *target, at, times);
        state->closed(key);
      });
      // A connection whose thread cannot start is closed with its place.
      if (!started) state->closed(key);
    }
  });
  if (!accepting) return std::unexpected(std::move(accepting.error()));
  return {};
}

void Listener::stop() {
  if (!state_) return;
  state_->stopping = true;
  state_->accepting.stop();
  state_->accepting.join();
  {
    // A request read whole is still answered; one still arriving ends.
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, fd] : state_->open) ::shutdown(fd, SHUT_RD);
  }
  state_->connections.stop();
  state_->connections.join();
}

}  // namespace korvaled::hook
