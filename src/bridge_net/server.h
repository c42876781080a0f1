#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bridge_net/shared.h"
#include "bridge_net/threads.h"
#include "platform/sys/fd.h"

// One layer's bridge endpoint: a Unix socket named by the layer's endpoint
// name, served by one accept thread and one thread per connection, and
// optionally a loopback TCP listener for the same bridge. Dropping the
// server stops it completely: listeners closed, waiting requests answered,
// every thread of the server ended, the socket file removed.
namespace bridge_net::server {

struct TcpAddress {
  in_addr address{};
  uint16_t port = 0;
  std::string text() const;  // "127.0.0.1:40000"
};

class BridgeServer {
 public:
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& name() const { return name_; }
  const std::optional<TcpAddress>& tcp() const { return tcp_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

  // Listens on the given IPv4 address with a port the system picks; only
  // peers of this process's own user are served there.
  std::expected<TcpAddress, std::string> listen_tcp(in_addr address);

 private:
  friend std::expected<std::unique_ptr<BridgeServer>, std::string> start(const std::filesystem::path& folder,
                                                                         const std::string& name,
                                                                         std::shared_ptr<Shared> shared);
  BridgeServer() = default;

  std::filesystem::path path_;
  std::string name_;
  std::optional<TcpAddress> tcp_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<ServerThreads> threads_;
  std::thread accept_;
  std::thread tcp_accept_;
};

// The folder is made private to this user (0700) and the socket 0600. Fails
// when the path would not fit a socket address, when another live process
// serves it, or when the socket cannot be made; a leftover socket file is
// replaced.
std::expected<std::unique_ptr<BridgeServer>, std::string> start(const std::filesystem::path& folder,
                                                                const std::string& name,
                                                                std::shared_ptr<Shared> shared);

}  // namespace bridge_net::server
