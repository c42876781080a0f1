#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "bridge_net/proc_net.h"

// Who owns the far end of a loopback TCP connection this process accepted.
// The kernel is asked about that one socket over netlink; only where
// netlink cannot tell, the connection tables are read, and one reading
// serves every connection accepted before it.
namespace bridge_net::peer_owner {

using Clock = std::chrono::steady_clock;

// The owner of the peer's socket of connection `fd`, accepted at `accepted`;
// nothing when it is gone or cannot be learnt.
std::optional<uint32_t> of(int fd, Clock::time_point accepted);

// The same from the kernel's socket diagnostics alone, and from the tables
// alone: what of() chooses between.
std::optional<uint32_t> asked_by_netlink(const proc_net::Address& peer, const proc_net::Address& own, bool* unavailable);
std::optional<uint32_t> read_in_tables(const proc_net::Address& peer, const proc_net::Address& own,
                                       Clock::time_point accepted);

// The two ends of connection `fd`: the peer's, then this process's.
std::optional<std::pair<proc_net::Address, proc_net::Address>> ends_of(int fd);

}  // namespace bridge_net::peer_owner
