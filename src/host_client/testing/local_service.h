#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/process.h"

// What the tests of the launcher and the service inspection need around a
// real korvaled: a data folder in which whatever service the test started
// is ended with the test, an environment without login-shell capture, and
// a process that holds a run folder's lock the way `flock` does.
namespace host_client::testing {

class LocalServiceFixture {
 public:
  // `program`: the service executable the tests start.
  explicit LocalServiceFixture(std::filesystem::path data_dir);
  ~LocalServiceFixture();
  LocalServiceFixture(const LocalServiceFixture&) = delete;
  LocalServiceFixture& operator=(const LocalServiceFixture&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path run_dir() const { return data_dir_ / "run"; }

  // Kills the service that holds the lock (named by the endpoint file) and
  // waits until the lock is free.
  void end_service();

 private:
  std::filesystem::path data_dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// `flock {lock} sleep 60`, run while the value lives: the lock is held by
// a process that is no service at all.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& lock_file);
  ~LockHolder();
  pid_t pid() const;

 private:
  std::optional<sys::Child> child_;
};

// The /proc/<pid>/cmdline arguments, program first.
std::vector<std::string> command_line(pid_t pid);
// Where /proc/<pid>/fd/<fd> leads.
std::string fd_target(pid_t pid, int fd);

}  // namespace host_client::testing
