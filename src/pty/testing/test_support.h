#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "platform/sys/environment_block.h"
#include "pty/session.h"
#include "test_support/test_support.h"

// Helpers for tests that run real children in real pseudo-terminals.
namespace pty::testing {

using namespace std::chrono_literals;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::wait_until;

struct ExitReport {
  std::uint32_t code = 0;
  bool success = false;
  size_t output_before = 0;  // bytes of output that had arrived by then
};

// Keeps everything a session reports.
class RecordingSink : public OutputSink {
 public:
  explicit RecordingSink(bool throw_on_output = false) : throw_on_output_(throw_on_output) {}

  void output(std::span<const std::uint8_t> bytes) override {
    {
      std::lock_guard lock(mutex_);
      ++output_calls_;
      text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    changed_.notify_all();
    if (throw_on_output_) throw std::runtime_error("sink refuses output");
  }

  void exited(std::uint32_t code, bool success) override {
    {
      std::lock_guard lock(mutex_);
      exit_ = ExitReport{code, success, text_.size()};
      ++exit_calls_;
    }
    changed_.notify_all();
  }

  bool wait_for_text(std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return text_.find(needle) != std::string::npos; });
  }

  std::optional<ExitReport> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return exit_.has_value(); });
    return exit_;
  }

  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  int output_calls() const {
    std::lock_guard lock(mutex_);
    return output_calls_;
  }
  int exit_calls() const {
    std::lock_guard lock(mutex_);
    return exit_calls_;
  }

 private:
  const bool throw_on_output_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::optional<ExitReport> exit_;
  int output_calls_ = 0;
  int exit_calls_ = 0;
};

// This process's environment as it stands: what a service would hand its
// terminals from its start-up configuration.
inline std::map<std::string, std::string> process_environment() { return sys::environment_block(environ); }

// A launch that starts from this process's environment, as a service's
// terminal starts from the service's.
inline TerminalLaunch launch_here() {
  TerminalLaunch launch;
  launch.inherited_env = process_environment();
  return launch;
}

inline TerminalLaunch shell_launch(std::string script, std::uint16_t cols = 80, std::uint16_t rows = 24) {
  TerminalLaunch launch = launch_here();
  launch.program = "/bin/sh";
  launch.args = {"-c", std::move(script)};
  launch.cols = cols;
  launch.rows = rows;
  return launch;
}

// Whether any process of the group is still alive (zombies count as gone).
inline bool group_alive(int pgid) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    int ppid = 0;
    int group = 0;
    if (!(fields >> state >> ppid >> group)) continue;
    if (group == pgid && state != 'Z' && state != 'X' && state != 'x') return true;
  }
  return false;
}

// How many of this process's threads have a name beginning with `prefix`.
inline int threads_named(std::string_view prefix) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (read_text(entry.path() / "comm").starts_with(prefix)) ++count;
  }
  return count;
}

}  // namespace pty::testing
