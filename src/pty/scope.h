#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Transient scope units of the systemd user manager: when the service runs
// under the user manager it moves itself and every terminal's child into a
// scope of its own, so each terminal's processes share a cgroup with nobody
// else. The move goes through the `busctl` program. Everything here is best
// effort: without the user manager, without busctl, or when the manager
// refuses, processes stay where they are and the reason is logged.
namespace pty::scope {

// Whether the text of /proc/self/cgroup puts the process under the user
// manager: a unified-hierarchy ("0::") line whose path passes through a
// "user@..." unit.
bool under_user_manager(std::string_view cgroup);

// "korvale-<kind>-<pid>-<nanos>.scope"; every character of `kind` that is not
// an ASCII letter or digit becomes one "-" (a multi-byte character too).
std::string unit_name(std::string_view kind, std::uint32_t pid, unsigned __int128 nanos);

// The 22 arguments of the StartTransientUnit call for one process.
std::vector<std::string> start_scope_args(std::string_view unit, std::uint32_t pid, std::string_view description);

// The 10 arguments of the StopUnit call.
std::vector<std::string> stop_scope_args(std::string_view unit);

// Asks the user manager to stop the unit; every outcome is ignored.
void stop_empty_scope(const std::string& busctl, std::string_view unit);

// Whether the process is alive (neither gone nor a zombie).
bool running(std::uint32_t pid);
// The same decision from the text of /proc/<pid>/stat.
bool running_stat(std::string_view stat);

// The busctl path used by this process: decided once, on the first call.
// Absent when /proc/self/cgroup cannot be read, when the process is not under
// the user manager (logged once), or when neither /usr/bin/busctl nor
// /bin/busctl is a file. PATH is not searched.
const std::optional<std::string>& busctl();

// The user manager as reached through one busctl program. The process has one
// (process_scopes()); tests build their own around a stand-in program.
class Scopes {
 public:
  explicit Scopes(std::optional<std::string> busctl) : busctl_(std::move(busctl)) {}

  // Moves the process into a new scope and waits up to a second to see it
  // there. True only when the move was seen. After a failure that shows the
  // manager or busctl to be unusable, every later call returns false at once.
  bool own_scope(std::uint32_t pid, std::string_view kind, std::string_view description);

  bool refused() const { return refused_.load(); }

 private:
  std::optional<std::string> busctl_;
  std::atomic<bool> refused_{false};
};

// The process's own scopes, built around busctl() on first use.
Scopes& process_scopes();

inline bool own_scope(std::uint32_t pid, std::string_view kind, std::string_view description) {
  return process_scopes().own_scope(pid, kind, description);
}

}  // namespace pty::scope
