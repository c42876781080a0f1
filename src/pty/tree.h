#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// The process group of a child that leads its own group, killed as a whole:
// SIGHUP at once, SIGKILL two seconds later for whatever is still there.
// The SIGKILL comes from a short-lived detached thread ("korvale-pty-reaper"),
// so the caller never waits.
namespace pty::tree {

// How long the group has to leave on SIGHUP before SIGKILL follows.
inline constexpr int kGraceMs = 2000;

class ProcessTree {
 public:
  ProcessTree() = default;

  // A child of the pseudo-terminal layer, which always makes its children
  // leaders of a new session and group. Ids that do not fit a signed 32-bit
  // value give an empty tree.
  static ProcessTree contain(std::optional<std::uint32_t> pid);
  // An ordinary child started as the leader of a new process group.
  static ProcessTree contain_std(pid_t pid);

  ProcessTree(ProcessTree&& other) noexcept : pgid_(other.pgid_) { other.pgid_.reset(); }
  ProcessTree& operator=(ProcessTree&& other) noexcept;
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;
  // A tree neither killed nor released kills its group.
  ~ProcessTree() { kill(); }

  // Signals the group once: only the first kill of a tree does anything.
  // Never fails and never blocks.
  void kill();
  // Lets go of the group without a signal (its leader finished by itself).
  void release() && { pgid_.reset(); }

  std::optional<std::int32_t> pgid() const { return pgid_; }

 private:
  explicit ProcessTree(std::optional<std::int32_t> pgid) : pgid_(pgid) {}

  std::optional<std::int32_t> pgid_;
};

}  // namespace pty::tree
