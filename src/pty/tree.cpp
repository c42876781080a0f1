#include "pty/tree.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

namespace pty::tree {

namespace {

std::optional<std::int32_t> group_of(std::optional<std::uint64_t> pid) {
  if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*pid);
}

constexpr auto kFirstLook = std::chrono::milliseconds(5);
constexpr auto kLongestLook = std::chrono::milliseconds(100);

bool group_gone(std::int32_t group) { return ::killpg(group, 0) != 0 && errno == ESRCH; }

// The grace of a group in a thread set: over when the group has nobody left
// (looked at often at first, as most groups leave at once on SIGHUP), at the
// set's stop, or after kGraceMs; then SIGKILL for whoever is still there.
void reap_within(std::int32_t group, int stop_fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGraceMs);
  auto look = kFirstLook;
  for (;;) {
    if (group_gone(group)) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (sys::stop_within(stop_fd, std::min(look, left))) break;
    look = std::min(look * 2, kLongestLook);
  }
  ::killpg(group, SIGKILL);
}

}  // namespace

ProcessTree ProcessTree::contain(std::optional<std::uint32_t> pid, std::shared_ptr<sys::ThreadSet> reapers) {
  return ProcessTree(group_of(pid ? std::optional<std::uint64_t>(*pid) : std::nullopt), std::move(reapers));
}

ProcessTree ProcessTree::contain_std(pid_t pid) {
  return ProcessTree(pid > 0 ? group_of(static_cast<std::uint64_t>(pid)) : std::nullopt, nullptr);
}

ProcessTree::~ProcessTree() {
  kill();
  wait_own_reaper();
}

ProcessTree& ProcessTree::operator=(ProcessTree&& other) noexcept {
  if (this != &other) {
    kill();
    wait_own_reaper();
    pgid_ = other.pgid_;
    reapers_ = std::move(other.reapers_);
    own_reaper_ = other.own_reaper_;
    other.pgid_.reset();
  }
  return *this;
}

void ProcessTree::wait_own_reaper() {
  if (own_reaper_ && reapers_) reapers_->join();
}

void ProcessTree::kill() {
  const std::optional<std::int32_t> pgid = pgid_;
  pgid_.reset();
  if (!pgid) return;
  // A group with nobody left in it needs no second blow.
  if (::killpg(*pgid, SIGHUP) != 0) return;
  if (!reapers_) {
    // Without an owner's set the tree keeps its reaper itself, and waits
    // out the grace when it goes.
    reapers_ = std::make_shared<sys::ThreadSet>();
    own_reaper_ = true;
  }
  const auto started = reapers_->spawn(
      "korvale-pty-reaper", [group = *pgid, stop_fd = reapers_->stop_fd()] { reap_within(group, stop_fd); });
  // A set that takes no more threads belongs to an owner that is ending:
  // there is no grace to wait for. Without a thread otherwise, the group
  // has had its SIGHUP.
  if (!started && reapers_->stopped()) ::killpg(*pgid, SIGKILL);
}

}  // namespace pty::tree
