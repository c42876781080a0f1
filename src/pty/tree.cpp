#include "pty/tree.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>

#include "platform/sys/thread.h"

namespace pty::tree {

namespace {

std::optional<std::int32_t> group_of(std::optional<std::uint64_t> pid) {
  if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*pid);
}

// Sleeps the whole time on the monotonic clock, whatever interrupts it.
void sleep_monotonic_ms(int ms) {
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace

ProcessTree ProcessTree::contain(std::optional<std::uint32_t> pid) {
  return ProcessTree(group_of(pid ? std::optional<std::uint64_t>(*pid) : std::nullopt));
}

ProcessTree ProcessTree::contain_std(pid_t pid) {
  return ProcessTree(pid > 0 ? group_of(static_cast<std::uint64_t>(pid)) : std::nullopt);
}

ProcessTree& ProcessTree::operator=(ProcessTree&& other) noexcept {
  if (this != &other) {
    kill();
    pgid_ = other.pgid_;
    other.pgid_.reset();
  }
  return *this;
}

void ProcessTree::kill() {
  const std::optional<std::int32_t> pgid = pgid_;
  pgid_.reset();
  if (!pgid) return;
  // A group with nobody left in it needs no second blow.
  if (::killpg(*pgid, SIGHUP) != 0) return;
  try {
    std::thread reaper = sys::spawn_thread("korvale-pty-reaper", [group = *pgid] {
      sleep_monotonic_ms(kGraceMs);
      ::killpg(group, SIGKILL);
    });
    reaper.detach();
  } catch (const std::system_error&) {
    // Without a reaper the group has had its SIGHUP, which is all we can do.
  }
}

}  // namespace pty::tree
