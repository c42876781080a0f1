#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "bridge_net/proc_net.h"

// The kernel's socket diagnostics over netlink: who owns one TCP socket,
// named by its exact addresses, without reading the whole connection table.
namespace bridge_net::sock_diag {

struct Socket {
  uint32_t uid = 0;
  uint8_t state = 0;  // as in /proc/net/tcp: 1 established, 6 time-wait, ...
  friend bool operator==(const Socket&, const Socket&) = default;
};

// The query for the TCP socket whose local end is `local` and remote end
// `remote`, with the sequence number its answer carries.
std::vector<uint8_t> query(const proc_net::Address& local, const proc_net::Address& remote, uint32_t seq);

// What one datagram from the kernel says about query `seq`: the socket, an
// error number (ENOENT: no such socket; EBADMSG: bytes that do not read),
// or nothing when no message of it answers `seq`.
std::optional<std::expected<Socket, int>> read_answer(std::span<const uint8_t> bytes, uint32_t seq);

// Asks the kernel; an error number when netlink cannot be used or says no.
std::expected<Socket, int> lookup(const proc_net::Address& local, const proc_net::Address& remote);

}  // namespace bridge_net::sock_diag
