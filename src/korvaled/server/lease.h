#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/attach.h"

// The writer lease: which desktop drives this host. One desktop id at a time
// holds it; only its connections are writable. Another desktop becomes the
// driver only by taking over, which turns the former driver's connections
// read-only (each is told once). Relaying connections may relay only while
// no other desktop has since been granted write access.
//
// A connection that asked to write and was given read-only access waits
// for the host: when the driver's last connection leaves, the desktop that
// waits longest (one that was taken over first) drives again, and each of
// its waiting connections is told it may write. Nobody else is told.
//
// A driver that stops reading what it is sent (its writer stalls: a hung
// desktop) still drives, but the waiting connections of other desktops
// are told it stopped answering, so that their people may take over; and
// told again once it answers, or once another desktop drives.
//
// Locks: `holder_mutex_` before `relayers_mutex_` (admit); release takes
// them one after the other. Notices run under the holder lock and must only
// queue something.
namespace korvaled::server::lease {

using host_wire::Access;

using Flag = std::shared_ptr<std::atomic<bool>>;

struct Member {
  Flag writable;                 // shared with the connection, set by the lease
  std::function<void()> notify;  // called once when a take-over demotes it
  std::uint64_t conn = 0;
  // Called when it is handed write access because the host came free.
  std::function<void()> promoted;
  // Called while it waits, when the driver stops or starts answering.
  std::function<void(bool answering)> driver;
};

class Lease {
 public:
  // Decides and records the access of a connection that proved its token.
  Access admit(const std::string& desktop_id, Access requested, bool take_over, Member member);
  // The driving desktop's id.
  std::optional<std::string> driver();
  bool may_relay(std::uint64_t conn);
  // Forgets a connection that ended; no notices but of the driver's state.
  void release(std::uint64_t conn);
  // The connection's writer stalled (false) or moves again (true).
  void set_answering(std::uint64_t conn, bool answering);
  // False while a connection of the driving desktop does not read.
  bool driver_answering();
  // Another desktop than `desktop_id` drives, waits to drive or relays here.
  bool used_by_others(const std::string& desktop_id);
  // The driving desktop took the host from another one: it took it over,
  // switched another desktop's relaying off, or another desktop's relaying
  // was turned away since. Until it lets go.
  bool taken_over();

 private:
  struct Relayer {
    std::string desktop_id;
    Flag active;
    std::uint64_t conn = 0;
  };
  struct Holder {
    std::string desktop_id;
    std::vector<Member> members;
  };
  struct Waiting {
    std::string desktop_id;
    Member member;
  };
  // With the holder lock: the first waiting desktop drives now.
  void hand_on();
  // With the holder lock and `desktop_id` the holder: its waiting
  // connections join it, each told it may write.
  void promote_waiting(const std::string& desktop_id);
  // With the holder lock: tells the waiting connections of other desktops
  // when whether the driver answers has changed.
  void tell_driver_state();
  bool silent_driver() const;

  std::mutex relayers_mutex_;
  std::vector<Relayer> relayers_;
  std::mutex holder_mutex_;
  std::optional<Holder> holder_;
  // Connections that asked to write, in the order they are to get it.
  std::vector<Waiting> waiting_;
  // Connections whose writer stalls, and what the waiting were last told.
  std::set<std::uint64_t> stalled_;
  bool told_silent_ = false;
  bool taken_over_ = false;
};

}  // namespace korvaled::server::lease
