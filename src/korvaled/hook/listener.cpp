#include "korvaled/hook/listener.h"

#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "diag/logging.h"
#include "platform/sys/socket.h"
#include "platform/sys/tcp.h"
#include "platform/sys/thread.h"
#include "platform/sys/thread_set.h"

namespace korvaled::hook {

namespace {

constexpr std::string_view kTarget = "korvaled::hook_http";
constexpr auto kAcceptPoll = 200ms;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

struct Listener::State {
  sys::Fd fd;
  std::atomic<bool> stopping{false};
  std::atomic<int> live{0};
  std::thread accept;
  // The connections' threads, and their sockets while they are served, so
  // that the stop can end their reads.
  sys::ThreadSet connections;
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<sys::Fd>> open;
  std::uint64_t next_key = 1;

  std::uint64_t opened(std::shared_ptr<sys::Fd> connection) {
    std::lock_guard lock(mutex);
    open.emplace(next_key, std::move(connection));
    return next_key++;
  }
  void closed(std::uint64_t key) {
    std::lock_guard lock(mutex);
    open.erase(key);
  }
};

Listener::Listener(sys::Fd fd, std::uint16_t port) : state_(std::make_shared<State>()), port_(port) {
  state_->fd = std::move(fd);
}

Listener::~Listener() { stop(); }

std::expected<std::unique_ptr<Listener>, std::string> Listener::bind() {
  auto bound = sys::tcp_listen_loopback(0);
  if (!bound) return std::unexpected(bound.error().text());
  return std::unique_ptr<Listener>(new Listener(std::move(bound->fd), bound->port));
}

void serve_connection(const std::shared_ptr<sys::Fd>& connection, HookTarget& target,
                      std::chrono::steady_clock::time_point deadline) {
  auto request = read_request(timed_socket(connection->get(), deadline));
  const Answer reply = request ? answer(target, *request) : Answer{request.error(), ""};
  if (!write_all(connection->get(), render(reply))) {
    diag::debug(kTarget, "hook connection ended", {{"error", sys::Error::last("send").text()}});
  }
  ::shutdown(connection->get(), SHUT_RDWR);
}

std::expected<void, std::string> Listener::serve(std::shared_ptr<HookTarget> target) {
  auto state = state_;
  try {
    state->accept = sys::spawn_thread("korvaled-hook-http", [state, target] {
      while (!state->stopping.load()) {
        auto accepted = sys::accept_for(state->fd.get(), kAcceptPoll);
        if (!accepted || !*accepted) continue;
        if (state->live.fetch_add(1) >= kMaxConnections) {
          state->live.fetch_sub(1);
          continue;  // closed unanswered
        }
        auto connection = std::make_shared<sys::Fd>(std::move(**accepted));
        const std::uint64_t key = state->opened(connection);
        auto started = state->connections.spawn("korvaled-hook", [state, target, connection, key] {
          serve_connection(connection, *target, std::chrono::steady_clock::now() + kDeadline);
          state->closed(key);
          state->live.fetch_sub(1);
        });
        if (!started) {
          state->closed(key);
          state->live.fetch_sub(1);
        }
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

void Listener::stop() {
  if (!state_) return;
  state_->stopping = true;
  if (state_->accept.joinable()) {
    if (state_->accept.get_id() == std::this_thread::get_id()) {
      state_->accept.detach();
    } else {
      state_->accept.join();
    }
  }
  {
    // A request read whole is still answered; one still arriving ends.
    std::lock_guard lock(state_->mutex);
    for (const auto& [key, connection] : state_->open) ::shutdown(connection->get(), SHUT_RD);
  }
  state_->connections.stop();
  state_->connections.join();
}

}  // namespace korvaled::hook
