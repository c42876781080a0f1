#include "bridge_net/peer_owner.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "bridge_net/sock_diag.h"

namespace bridge_net::peer_owner {
namespace {

// Set for good once netlink proved unable to answer for TCP sockets.
std::atomic<bool> netlink_unavailable{false};

// Errors of the netlink socket itself that no retry mends.
bool lasting(int error) {
  return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EACCES || error == EPERM ||
         error == EOPNOTSUPP || error == EINVAL;
}

uint32_t ports_key(const proc_net::Address& local, const proc_net::Address& remote) {
  return static_cast<uint32_t>(local.port) << 16 | remote.port;
}

// The tables as last read, indexed by the ports of each row.
struct Tables {
  std::mutex mutex;
  bool read = false;
  Clock::time_point read_at;
  std::vector<proc_net::Row> rows;
  std::unordered_multimap<uint32_t, size_t> by_ports;
};

Tables& tables() {
  static Tables t;
  return t;
}

std::optional<proc_net::Address> address_of(int fd, bool peer) {
  sockaddr_storage storage{};
  socklen_t size = sizeof storage;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &size)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
  if (r != 0) return std::nullopt;
  return proc_net::Address::of(storage);
}

}  // namespace

std::optional<std::pair<proc_net::Address, proc_net::Address>> ends_of(int fd) {
  auto peer = address_of(fd, true);
  auto own = address_of(fd, false);
  if (!peer || !own) return std::nullopt;
  return std::pair{*peer, *own};
}

std::optional<uint32_t> asked_by_netlink(const proc_net::Address& peer, const proc_net::Address& own,
                                         bool* unavailable) {
  *unavailable = false;
  const auto found = sock_diag::lookup(peer, own);
  if (found) {
    if (!proc_net::has_owner(found->state)) return std::nullopt;
    return found->uid;
  }
  if (found.error() == ENOENT) {
    // The peer is gone, unless netlink sees no TCP socket at all: then
    // this end, which is surely there, is not found either.
    if (sock_diag::lookup(own, peer)) return std::nullopt;
  }
  *unavailable = true;
  if (found.error() == ENOENT || lasting(found.error())) netlink_unavailable = true;
  return std::nullopt;
}

std::optional<uint32_t> read_in_tables(const proc_net::Address& peer, const proc_net::Address& own,
                                       Clock::time_point accepted) {
  Tables& t = tables();
  std::lock_guard lock(t.mutex);
  // A reading made after the accept shows the connection if it is still
  // there; one made before it cannot, so it is read again.
  if (!t.read || t.read_at < accepted) {
    t.read_at = Clock::now();
    auto rows = proc_net::read();
    t.read = rows.has_value();
    t.rows = rows ? std::move(*rows) : std::vector<proc_net::Row>{};
    t.by_ports.clear();
    for (size_t i = 0; i < t.rows.size(); ++i) t.by_ports.emplace(ports_key(t.rows[i].local, t.rows[i].remote), i);
  }
  const auto [begin, end] = t.by_ports.equal_range(ports_key(peer, own));
  for (auto it = begin; it != end; ++it) {
    const proc_net::Row& row = t.rows[it->second];
    if (proc_net::has_owner(row.state) && row.local == peer && row.remote == own) return row.uid;
  }
  return std::nullopt;
}

std::optional<uint32_t> of(int fd, Clock::time_point accepted) {
  const auto ends = ends_of(fd);
  if (!ends) return std::nullopt;
  const auto& [peer, own] = *ends;
  if (!netlink_unavailable.load()) {
    bool unavailable = false;
    auto uid = asked_by_netlink(peer, own, &unavailable);
    if (!unavailable) return uid;
  }
  return read_in_tables(peer, own, accepted);
}

}  // namespace bridge_net::peer_owner
