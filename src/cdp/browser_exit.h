#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/sys/fd.h"

// The end of a browser's main process, the leader of a process group of its
// own. A thread waits for it: when it ends on its own (a crash, a lost
// display, a kill from outside), the rest of its group is ended too, unless
// a browser it left behind still serves the DevTools connection, and it is
// reaped at once, so no dead browser stays in the process table for as long
// as the service runs. Until it is reaped its pid holds the group's id, so
// the group can be signalled without reaching anyone else.
namespace cdp {

class BrowserExit {
 public:
  // Starts watching the child `pid` (a pidfd of it, or an invalid one where
  // the kernel gives none). A watch that cannot start its thread leaves the
  // reaping to end().
  static std::unique_ptr<BrowserExit> watch(pid_t pid, sys::Fd pidfd);
  ~BrowserExit();
  BrowserExit(const BrowserExit&) = delete;
  BrowserExit& operator=(const BrowserExit&) = delete;

  // Whether the DevTools connection is still served: a launcher that ended
  // with success may have left the browser behind on it.
  void set_serving(std::function<bool()> serving);

  // The main process's wait status once it has ended, reaped or not.
  std::optional<int> exited();
  // Whether the process was reaped already (its group then stays as the
  // watch left it).
  bool reaped();

  // Ends the whole group: SIGTERM, so the browser writes its profile out,
  // then SIGKILL for what is left after a short grace; the leader is reaped
  // and the group waited for (a bounded wait). A group the watch ended
  // already is not signalled again. The thread is joined. Safe to call twice.
  void end();

  static constexpr std::chrono::milliseconds kTermGrace{3000};
  static constexpr std::chrono::milliseconds kGroupGrace{2000};

 private:
  BrowserExit(pid_t pid, sys::Fd pidfd, sys::Fd wake) : pid_(pid), pidfd_(std::move(pidfd)), wake_(std::move(wake)) {}
  void run();
  // Caller holds `mutex_`.
  std::optional<int> peek();
  void reap_locked();
  // Whether the leader ended within `wait` (it is not reaped).
  bool ended_within(std::chrono::milliseconds wait);

  const pid_t pid_;
  const sys::Fd pidfd_;
  const sys::Fd wake_;  // eventfd: raised by end()
  std::mutex mutex_;
  std::function<bool()> serving_;
  bool ending_ = false;
  bool reaped_ = false;
  bool left_behind_ = false;  // reaped, its group left running
  std::optional<int> status_;
  std::thread thread_;
};

}  // namespace cdp
