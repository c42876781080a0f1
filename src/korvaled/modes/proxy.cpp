#include "korvaled/modes/proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>

#include "host_client/endpoint.h"
#include "host_client/launcher.h"
#include "host_client/transport.h"
#include "platform/errors/try.h"
#include "platform/sys/thread_set.h"

namespace korvaled::modes::proxy {

namespace {

namespace endpoint = host_client::endpoint;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kChunk = 65'536;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool say(const std::string& line) {
  const std::string text = line + "\n";
  return write_all(STDOUT_FILENO, text.data(), text.size());
}

std::expected<std::filesystem::path, std::string> own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return path;
}

// Standard input to the socket, until either ends or `stop` is readable.
// The end of standard input ends the socket too, and with it the proxy.
void copy_in(int socket, int stop) {
  char buffer[kChunk];
  for (;;) {
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready[1].revents != 0) return;
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    const char* at = buffer;
    std::size_t left = static_cast<std::size_t>(n);
    bool ok = true;
    while (left > 0) {
      const ssize_t sent = ::send(socket, at, left, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) {
        ok = false;
        break;
      }
      at += sent;
      left -= static_cast<std::size_t>(sent);
    }
    if (!ok) break;
  }
  ::shutdown(socket, SHUT_RDWR);
}

}  // namespace

milliseconds deadline_from(const std::optional<std::string>& text) {
  if (!text) return kDefaultDeadline;
  std::string_view value = *text;
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return kDefaultDeadline;
  std::uint64_t ms = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (error != std::errc() || end != value.data() + value.size()) return kDefaultDeadline;
  return milliseconds(std::clamp<std::uint64_t>(ms, 200, 30'000));
}

std::string watchdog_text(milliseconds deadline) {
  const std::string amount = deadline >= std::chrono::seconds(1) ? std::to_string(deadline.count() / 1000) + " s"
                                                                 : std::to_string(deadline.count()) + " ms";
  return "korvaled --proxy: the terminal service didn't answer within " + amount;
}

std::expected<void, Failure> run(const std::filesystem::path& state_root, bool if_running, milliseconds deadline) {
  const auto until = Clock::now() + deadline;
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The watchdog and the input copy; stopped and joined on every way out.
  sys::ThreadSet threads;
  // No watchdog: the launcher's and the connect limits still bound the wait.
  (void)threads.spawn("korvale-proxy-watchdog", [answered, until, deadline, stop = threads.stop_fd()] {
    for (;;) {
      if (answered->load()) return;
      const auto now = Clock::now();
      if (now >= until) {
        const std::string text = watchdog_text(deadline) + "\n";
        (void)write_all(STDERR_FILENO, text.data(), text.size());
        std::_Exit(3);
      }
      const auto pause = std::chrono::ceil<milliseconds>(std::min<Clock::duration>(until - now, milliseconds(50)));
      if (sys::stop_within(stop, pause)) return;
    }
  });

  const std::filesystem::path run_dir = state_root / endpoint::kRunFolder;
  if (!if_running) {
    auto exe = TRY(own_executable());
    const milliseconds overall =
        std::clamp<milliseconds>(deadline - std::chrono::seconds(2), milliseconds(200), std::chrono::seconds(25));
    auto connected =
        host_client::launcher::ensure_with(state_root, exe, "proxy", true, {std::chrono::seconds(15), overall});
    if (!connected) return std::unexpected(Failure(connected.error().text()));
    // Only needed to know that the service answers: closed at the end of
    // this scope, before the pipe opens.
  }

  const endpoint::RuntimeFiles runtime{run_dir};
  auto info = runtime.read_endpoint();
  if (!info) {
    if (if_running) {
      (void)say("korvale-proxy 1 none");
      return {};
    }
    return std::unexpected(Failure("the daemon published no endpoint"));
  }
  auto token = runtime.read_token();
  if (!token) return std::unexpected(Failure("the daemon has no token"));
  const auto left = std::max(Clock::duration::zero(), until - Clock::now());
  const auto connect_limit = std::min<Clock::duration>(left, std::chrono::seconds(25));
  auto address = host_client::transport::Address::parse(info->address);
  if (!address) return std::unexpected(Failure(address.error().text()));
  auto socket = host_client::transport::connect_within(*address, connect_limit);
  if (!socket) {
    const int code = socket.error().code();
    if (if_running && (code == ENOENT || code == ECONNREFUSED)) {
      (void)say("korvale-proxy 1 none");
      return {};
    }
    return std::unexpected(Failure(socket.error().text()));
  }
  if (!say("korvale-proxy 1 token=" + *token + " version=" + info->version)) {
    return std::unexpected(Failure(sys::Error::last().text()));
  }
  answered->store(true);

  const int fd = socket->get();
  TRY(threads.spawn("korvale-proxy-in", [fd, stop = threads.stop_fd()] { copy_in(fd, stop); }));
  char buffer[kChunk];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!write_all(STDOUT_FILENO, buffer, static_cast<std::size_t>(n))) break;
  }
  // The input copy ends too, before the socket is closed.
  threads.stop();
  threads.join();
  return {};
}

}  // namespace korvaled::modes::proxy
