#pragma once

#include <cstddef>
#include <memory>

#include "bridge_net/shared.h"
#include "bridge_net/threads.h"
#include "bridge_wire/command.h"
#include "platform/sys/fd.h"

// The loopback TCP transport. A TCP port can be reached by every user of
// the machine, so each connection is first checked to come from this
// process's own user, and connections are bounded: each request must arrive
// in time, at most `max_connections` are served at once, and connections
// that wait long hold one of `max_waits` wait places instead.
namespace bridge_net::server::tcp {

// A place in one of the two counters of Shared, given back when dropped.
class Slot {
 public:
  enum class Kind {
    Connection,
    Wait
  };
  static std::optional<Slot> take(std::shared_ptr<Shared> shared, Kind kind);
  Slot(Slot&& other) noexcept;
  Slot& operator=(Slot&& other) noexcept;
  ~Slot();
  Kind kind() const { return kind_; }

 private:
  Slot(std::shared_ptr<Shared> shared, Kind kind) : shared_(std::move(shared)), kind_(kind) {}
  std::shared_ptr<Shared> shared_;
  Kind kind_;
};

// next_task and wait_result waiting more than 15 s, portal calls and syncs.
bool is_long_wait(const bridge_wire::WireCommand& command);

// Whether the far end of a loopback connection belongs to this process's
// effective user, as the kernel's connection tables tell.
bool same_user(int fd);

// The accept loop of one listener, until the server stops.
void accept_loop(sys::Fd listener, std::shared_ptr<Shared> shared, std::shared_ptr<ServerThreads> threads);

}  // namespace bridge_net::server::tcp
