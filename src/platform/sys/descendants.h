#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/sys/command.h"
#include "platform/sys/fd.h"

// Every process a child starts, kept together so that one call ends them
// all, those that left its process group by setsid() included. The first
// that works here is used:
//   - a cgroup v2 of its own, made under this process's own cgroup (when
//     that is writable), which the child joins before it runs; ending it
//     writes "1" to its cgroup.kill (or kills each of its cgroup.procs);
//   - a PID namespace of its own (root only) for the program: killing the
//     child, or the program's end, ends everything in the namespace;
//   - the child's own process group, which misses what left the group.
//
//   sys::Descendants kept = sys::Descendants::make();
//   kept.prepare(command);   // before spawn_process
//   ...
//   kept.end_all(pid);       // the child and everything it started
//
// With a cgroup, what is still running when the value goes away (a server a
// command left in the background) goes back to this process's cgroup and
// runs on; in a PID namespace it ends with the child.
namespace sys {

class Descendants {
 public:
  enum class Way { Cgroup, PidNamespace, ProcessGroup };

  // The best way this machine offers; never fails.
  static Descendants make();
  // A way chosen by the caller; nothing when it does not work here (each
  // way is tried once per process, with a shell that exits at once).
  static std::optional<Descendants> make_with(Way way);

  Descendants(Descendants&& other) noexcept;
  Descendants& operator=(Descendants&&) noexcept;
  Descendants(const Descendants&) = delete;
  Descendants& operator=(const Descendants&) = delete;
  ~Descendants();

  Way way() const { return way_; }
  // Sets what the command needs: the cgroup to join or the namespace, and a
  // process group of its own in every case.
  void prepare(Command& command) const;
  // SIGKILL to the child `pid` and everything it started. Never blocks on
  // them; the caller still reaps `pid`.
  void end_all(pid_t pid) const;

 private:
  Descendants() = default;
  // The way set up, untried: nothing when it cannot even be set up.
  static std::optional<Descendants> candidate(Way way);
  template <Way W>
  static bool works_here();
  void release_cgroup();

  Way way_ = Way::ProcessGroup;
  std::filesystem::path cgroup_;  // with Way::Cgroup
  std::filesystem::path parent_;
  Fd procs_;
};

// What the README and logs call a way.
std::string_view way_name(Descendants::Way way);

// The folder of this process's own cgroup v2, found through
// /proc/self/cgroup and /proc/self/mountinfo; nothing without one.
std::optional<std::filesystem::path> own_cgroup();

}  // namespace sys
