#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "layers/setup/setup.h"

// One shell command of the merge test, run at low priority ("nice -n 10")
// in its own process group with its output in a log, until it ends, its
// time limit passes or the caller raises the stop flag. Whatever the end,
// the group then gets a hang-up and, two seconds later, a forced kill, so
// nothing the command left in the background outlives it.
//
// run blocks its caller (any thread but the UI's) and polls every 100 ms;
// the stop flag may be raised from any thread.
namespace layers::job {

struct Job {
  std::string command;
  std::filesystem::path dir;
  setup::EnvList env;
  std::filesystem::path log;
  std::chrono::nanoseconds limit{};
};

namespace end {
struct Exited {
  std::optional<std::int32_t> code;
  friend bool operator==(const Exited&, const Exited&) = default;
};
struct NotFound {
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
struct TimedOut {
  friend bool operator==(const TimedOut&, const TimedOut&) = default;
};
struct Stopped {
  friend bool operator==(const Stopped&, const Stopped&) = default;
};
struct NotStarted {
  std::string why;
  friend bool operator==(const NotStarted&, const NotStarted&) = default;
};
}  // namespace end
struct JobEnd : std::variant<end::Exited, end::NotFound, end::TimedOut, end::Stopped, end::NotStarted> {
  using variant::variant;
  // "Exited(Some(3))", "TimedOut", "NotStarted(\"...\")", ...
  std::string text() const;
};

struct JobReport {
  std::vector<std::string> tail;
  JobEnd end;
  std::chrono::nanoseconds elapsed{};
};

// Never fails: every failure is a JobEnd. Returns once the command has
// ended and been reaped, with the log's last 60 lines.
JobReport run(const Job& job, const std::atomic<bool>& stop);
// The last `lines` lines of the log's last 65,536 bytes (the window's
// first, likely cut, line dropped), trailing blanks removed; nothing when
// the file cannot be read.
std::vector<std::string> tail(const std::filesystem::path& log, std::size_t lines);

}  // namespace layers::job
