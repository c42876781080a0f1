#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/error.h"
#include "platform/sys/fd.h"

// What Linux tells about processes that the service inspection needs:
// holders of a lock from /proc/locks, a service's terminal leaders from
// /proc/<pid>/stat, and processes held by descriptor so that a signal never
// reaches a process that reused the id.
namespace host_client::service::platform::os {

// A process held through a process file descriptor.
class Live {
 public:
  // Fails with ESRCH, "process {} can't be found" (also for ids below 1),
  // or ENOSYS, "this kernel has no pidfds (ENOSYS), so process {} can't be
  // held".
  static std::expected<Live, sys::Error> open(std::int64_t pid);

  std::uint32_t pid() const { return pid_; }
  // Not yet exited: its descriptor is not readable.
  bool alive() const;
  // Through the descriptor; false when it could not be sent.
  bool signal(int sig) const;
  // Leads its own process group (getpgid of it is its id).
  bool leads_group() const;
  // To the whole group it leads, only while it is alive just before.
  bool signal_group(int sig) const;

 private:
  Live(sys::Fd fd, std::uint32_t pid) : fd_(std::move(fd)), pid_(pid) {}
  sys::Fd fd_;
  std::uint32_t pid_;
};

// The processes that hold a lock on the file, in the order /proc/locks
// names them, each once. The lock file is matched by device and inode.
std::vector<std::uint32_t> lock_holders(const std::filesystem::path& lock_file);

// The same over a /proc/locks text, for a file on device major:minor with
// inode `inode`. Lines of waiters ("->") name no holder.
std::vector<std::uint32_t> lock_holders_in(std::string_view proc_locks, unsigned major, unsigned minor,
                                           std::uint64_t inode);

// The children of `service_pid` that lead their own process group (the
// first process of each terminal), held; those that cannot be held are
// left out.
std::vector<Live> terminal_leaders(std::uint32_t service_pid);

// The parent and process group from a /proc/<pid>/stat text; nothing when
// the text has no command name in parentheses or no two numbers after it.
struct StatFields {
  std::int64_t parent = 0;
  std::int64_t group = 0;
};
std::optional<StatFields> parse_stat(std::string_view stat);

}  // namespace host_client::service::platform::os
