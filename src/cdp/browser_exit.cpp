#include "cdp/browser_exit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/sys/thread.h"

namespace cdp {

namespace {

// The wait status of an exited child, as waitpid() gives it.
int status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
  return (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
}

bool success(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Whether a process of the group still runs. Zombies do not count: their
// parent may be an init that is slow to reap, and they hold nothing.
bool group_runs(pid_t group) {
  if (::kill(-group, 0) != 0) return false;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char line[512];
    const ssize_t got = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (got <= 0) continue;
    line[got] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything.
    const char* name_end = std::strrchr(line, ')');
    char state = 0;
    long parent = 0;
    long pgrp = 0;
    if (name_end == nullptr || std::sscanf(name_end + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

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
  std::function<bool()> serving;
  {
    std::lock_guard lock(mutex_);
    serving = serving_;
  }
  const bool left_behind = status && success(*status) && serving && serving();
  std::lock_guard lock(mutex_);
  if (ending_) return;
  if (!left_behind) ::kill(-pid_, SIGKILL);
  left_behind_ = left_behind;
  reap_locked();
}

void BrowserExit::set_serving(std::function<bool()> serving) {
  std::lock_guard lock(mutex_);
  serving_ = std::move(serving);
}

bool BrowserExit::ended_within(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (peek()) return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (pidfd_.valid()) {
      pollfd ready{pidfd_.get(), POLLIN, 0};
      (void)::poll(&ready, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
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
  bool signal = false;
  {
    std::lock_guard lock(mutex_);
    if (ending_ && !thread_.joinable() && reaped_) return;
    ending_ = true;
    // A group left behind is still pinned by its live members, so its id
    // names it alone; one the watch killed is not signalled again.
    signal = !reaped_ || left_behind_;
    if (wake_.valid()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    }
  }
  // The watch reaps nothing from here on. An unreaped leader holds its pid,
  // so the group's id still names this group alone.
  if (signal) {
    ::kill(-pid_, SIGTERM);
    (void)ended_within(kTermGrace);
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mutex_);
    reap_locked();
  }
  if (!signal) return;
  // Helpers killed with the leader are reaped by whoever inherits them; the
  // service does not end before they are gone (or the grace is over).
  const auto deadline = std::chrono::steady_clock::now() + kGroupGrace;
  while (group_runs(pid_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace cdp
