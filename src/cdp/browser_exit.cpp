#include "cdp/browser_exit.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/sys/tcp.h"
#include "platform/sys/thread.h"

namespace cdp {

namespace {

// The wait status of an exited child, as waitpid() gives it.
int status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
  return (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
}

bool success(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

std::unique_ptr<BrowserExit> BrowserExit::watch(pid_t pid, sys::Fd pidfd) {
  sys::Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::unique_ptr<BrowserExit> exit(new BrowserExit(pid, std::move(pidfd), std::move(wake)));
  try {
    exit->thread_ = sys::spawn_thread("korvale-browser", [watched = exit.get()] { watched->run(); });
  } catch (const std::system_error&) {
    // Nothing watches it then: end() still reaps it.
  }
  return exit;
}

BrowserExit::~BrowserExit() { end(); }

std::optional<int> BrowserExit::peek() {
  if (status_ || reaped_) return status_;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (info.si_pid != pid_) return std::nullopt;
  status_ = status_of(info);
  return status_;
}

void BrowserExit::reap_locked() {
  if (reaped_) return;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // A status that cannot be had counts as a failed end: gone all the same.
  if (!status_) status_ = r == pid_ ? status : 255 << 8;
  reaped_ = true;
}

void BrowserExit::run() {
  // Until the process has ended, or end() takes over.
  if (pidfd_.valid() && wake_.valid()) {
    for (;;) {
      pollfd ready[2] = {{pidfd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((ready[0].revents & POLLIN) != 0) break;
      if (ready[1].revents != 0) return;
    }
  } else {
    // Without a pidfd the wait blocks; end() kills the process before it joins.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) return;
    }
  }
  std::optional<int> status;
  {
    std::lock_guard lock(mutex_);
    if (ending_) return;
    status = peek();
  }
  // Asked while the zombie still holds the group's id: a browser a
  // launcher left behind goes on serving, anything else of the group goes.
  const std::uint16_t port = port_.load();
  const bool left_behind = status && success(*status) && port > 0 &&
                           sys::tcp_connect_loopback(port, std::chrono::milliseconds(300)).has_value();
  std::lock_guard lock(mutex_);
  if (ending_) return;
  if (!left_behind) ::kill(-pid_, SIGKILL);
  reap_locked();
}

std::optional<int> BrowserExit::exited() {
  std::lock_guard lock(mutex_);
  return peek();
}

bool BrowserExit::reaped() {
  std::lock_guard lock(mutex_);
  return reaped_;
}

void BrowserExit::end() {
  bool reaped = false;
  {
    std::lock_guard lock(mutex_);
    if (ending_ && !thread_.joinable() && reaped_) return;
    ending_ = true;
    reaped = reaped_;
    if (wake_.valid()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    }
  }
  // The watch reaps nothing from here on. An unreaped leader holds its pid,
  // so the group's id still names this group alone.
  if (!reaped) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  reap_locked();
}

}  // namespace cdp
