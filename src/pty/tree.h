#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/sys/thread_set.h"

// The process group of a child that leads its own group, killed as a whole:
// SIGHUP at once, SIGKILL two seconds later for whatever is still there.
// The SIGKILL comes from a short-lived thread ("korvale-pty-reaper"), so the
// caller never waits. A tree given a thread set starts that thread there: it
// ends as soon as the group is empty, and the set's stop cuts the grace short
// (the SIGKILL goes at once), so the set's owner can join it; a stopped set
// gets the SIGKILL at once, with no thread. Without a set the thread is
// detached (for callers that own no threads, never the terminal service).
namespace pty::tree {

// How long the group has to leave on SIGHUP before SIGKILL follows.
inline constexpr int kGraceMs = 2000;

class ProcessTree {
 public:
  ProcessTree() = default;

  // A child of the pseudo-terminal layer, which always makes its children
  // leaders of a new session and group. Ids that do not fit a signed 32-bit
  // value give an empty tree.
  static ProcessTree contain(std::optional<std::uint32_t> pid, std::shared_ptr<sys::ThreadSet> reapers = nullptr);
  // An ordinary child started as the leader of a new process group.
  static ProcessTree contain_std(pid_t pid);

  ProcessTree(ProcessTree&& other) noexcept
      : pgid_(other.pgid_), reapers_(std::move(other.reapers_)), own_reaper_(other.own_reaper_) {
    other.pgid_.reset();
  }
  ProcessTree& operator=(ProcessTree&& other) noexcept;
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;
  // A tree neither killed nor released kills its group. A tree whose
  // reaper is its own (made without an owner's set) waits here for the
  // group to leave, at most the grace.
  ~ProcessTree();

  // Signals the group once: only the first kill of a tree does anything.
  // Never fails and never blocks.
  void kill();
  // Lets go of the group without a signal (its leader finished by itself).
  void release() && { pgid_.reset(); }

  std::optional<std::int32_t> pgid() const { return pgid_; }

 private:
  ProcessTree(std::optional<std::int32_t> pgid, std::shared_ptr<sys::ThreadSet> reapers)
      : pgid_(pgid), reapers_(std::move(reapers)) {}

  void wait_own_reaper();

  std::optional<std::int32_t> pgid_;
  std::shared_ptr<sys::ThreadSet> reapers_;
  // `reapers_` was made by the tree for its own kill.
  bool own_reaper_ = false;
};

}  // namespace pty::tree
