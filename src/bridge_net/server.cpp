#include "bridge_net/server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "bridge_net/connection.h"
#include "bridge_net/line_io.h"
#include "platform/sys/error.h"
#include "platform/sys/pipe.h"
#include "platform/sys/thread.h"
#include "platform/sys/unix_socket.h"
#include "platform/sys/folders.h"

namespace bridge_net::server {

namespace bw = bridge_wire;

std::string TcpAddress::text() const {
  char buffer[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, buffer, sizeof buffer);
  return fmt::format("{}:{}", buffer, port);
}

namespace {

// Waits for a connection on a non-blocking listener, or for the stop.
std::optional<sys::Fd> accept_next(int listener, const ServerThreads& threads, const Shared& shared) {
  for (;;) {
    if (shared.stopping()) return std::nullopt;
    pollfd fds[2] = {{listener, POLLIN, 0}, {threads.stop_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (fds[1].revents != 0) return std::nullopt;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      if (shared.stopping()) {
        ::close(fd);
        return std::nullopt;
      }
      return sys::Fd(fd);
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    // Out of descriptors and the like: back off a little instead of spinning.
    pollfd stop{threads.stop_fd(), POLLIN, 0};
    ::poll(&stop, 1, 10);
  }
}

// Every local connection holds a place (or a wait place), as the TCP ones
// do: a peer cannot hold a thread and a request buffer per connection it
// opens, and a newcomer takes the place of a connection idle longest.
void accept_local(sys::Fd listener, std::shared_ptr<Shared> shared, std::shared_ptr<ServerThreads> threads) {
  const auto places = sys::ConnectionPlaces::make(shared->limits().max_connections, shared->limits().max_waits);
  while (auto connection = accept_next(listener.get(), *threads, *shared)) {
    const auto accepted = std::chrono::steady_clock::now();
    set_send_timeout(connection->get());
    auto place = places->admit(std::move(*connection));
    if (!place) {
      turn_away(place.error().get(), *shared, threads->stop_fd());
      continue;
    }
    // A connection whose thread cannot start is closed with its place.
    threads->spawn("korvale-bridge-conn",
                   [place = std::make_shared<sys::ConnectionPlaces::Place>(std::move(*place)), shared, threads,
                    accepted] { serve_connection(*place, *shared, *threads, accepted); });
  }
}

}  // namespace

std::expected<std::unique_ptr<BridgeServer>, std::string> start(const std::filesystem::path& folder,
                                                                const std::string& name,
                                                                std::shared_ptr<Shared> shared) {
  if (auto made = sys::make_folders(folder, sys::kPrivateFolderMode); !made) {
    return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), made.error().message()));
  }
  // Only this user may reach the sockets, whatever the umask.
  if (::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(fmt::format("cannot make {} private: {}", folder.string(), sys::Error::last().message()));
  }
  const std::filesystem::path path = folder / name;
  const size_t length = path.native().size();
  if (length > sys::kMaxUnixPathLength) {
    return std::unexpected(
        fmt::format("bridge socket path is too long ({} bytes); use a shorter state directory", length));
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (sys::unix_connect(path.native(), std::chrono::seconds(1))) {
      return std::unexpected("bridge endpoint is already served by another process");
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(fmt::format("cannot remove {}: {}", path.string(), sys::Error::last().message()));
    }
  }
  auto listener = sys::unix_listen(path.native(), 0600, SOMAXCONN);
  if (!listener) return std::unexpected(listener.error().text());
  auto stop = sys::make_pipe();
  if (!stop) {
    ::unlink(path.c_str());
    return std::unexpected(stop.error().text());
  }

  std::unique_ptr<BridgeServer> server(new BridgeServer());
  server->path_ = path;
  server->name_ = name;
  server->shared_ = shared;
  server->threads_ = std::make_shared<ServerThreads>(std::move(*stop));
  try {
    server->accept_ = sys::spawn_thread(
        "korvale-bridge-accept", [listener = std::make_shared<sys::Fd>(std::move(*listener)), shared,
                                  threads = server->threads_] { accept_local(std::move(*listener), shared, threads); });
  } catch (const std::system_error&) {
    // Without its thread the server accepts nothing, but stays a server.
  }
  return server;
}

BridgeServer::~BridgeServer() {
  shared_->stop();
  threads_->stop();
  if (accept_.joinable()) accept_.join();
  if (tcp_accept_.joinable()) tcp_accept_.join();
  ::unlink(path_.c_str());
  threads_->wait_idle();
}

}  // namespace bridge_net::server
