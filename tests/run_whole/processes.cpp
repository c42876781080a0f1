/*
 * Finds, reaps and kills the processes below the calling one by reading Linux's /proc. One scan
 * becomes a map from parent pid to children, which descendants() walks from getpid(), so a process
 * is found only while its chain of parents leads back here. That is why adopt_orphans() has to
 * succeed before children are started: an orphan otherwise goes to init or another subreaper.
 * end_descendants() alternates reaping with scanning and killing.
 */
#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "platform/sys/fd.h"

namespace run_whole {
namespace {

struct Stat {
  pid_t parent = -1;
  char state = '?';
  unsigned long long start_ticks = 0;
  std::string name;
};

// A file of /proc whole; "" when it cannot be read (the process is gone).
std::string read_whole(const std::filesystem::path& path) {
  auto file = sys::open_file(path.string(), O_RDONLY);
  if (!file) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    // A read broken off by a signal is tried again; another error drops the text gathered so far,
    // so no caller parses half a file.
    const ssize_t n = ::read(file->get(), buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return n == 0 ? text : std::string();
    }
  }
}

// /proc/<pid>/stat: "pid (name) state ppid ...", the name may hold spaces
// and parentheses, so the fields are counted from its last ')'.
std::optional<Stat> stat_of(pid_t pid) {
  const std::string text = read_whole(std::filesystem::path("/proc") / std::to_string(pid) / "stat");
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Stat stat;
  // "42 (a) b) S 7 ..." gives the name "a) b", then S as field 3 and 7 as field 4.
  stat.name = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Fields 3 onwards: state, ppid, then 18 more up to starttime (22).
  for (int number = 3; number <= 22 && fields >> field; ++number) {
    if (number == 3) stat.state = field.empty() ? '?' : field[0];
    if (number == 4) std::from_chars(field.data(), field.data() + field.size(), stat.parent);
    if (number == 22) std::from_chars(field.data(), field.data() + field.size(), stat.start_ticks);
  }
  return stat;
}

std::string command_of(pid_t pid, const std::string& name) {
  std::string args = read_whole(std::filesystem::path("/proc") / std::to_string(pid) / "cmdline");
  while (!args.empty() && args.back() == '\0') args.pop_back();
  if (args.empty()) return "[" + name + "]";
  for (char& c : args) {
    if (c == '\0') c = ' ';
  }
  return args;
}

}  // namespace

bool adopt_orphans() { return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

double boot_seconds() {
  // This clock also counts time spent suspended, as the start times in /proc do; CLOCK_MONOTONIC
  // would drift from them.
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// With 100 ticks a second a tick is 0.01 s, and a start of 12345 ticks becomes 123.45 s.
double clock_tick() { return 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)); }

std::vector<Process> descendants() {
  const pid_t self = ::getpid();
  std::multimap<pid_t, std::pair<pid_t, Stat>> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Only a name that is a number to its end is a pid: "self" does not parse, and "12x" stops
    // short.
    if (error != std::errc() || end != name.data() + name.size()) continue;
    if (auto stat = stat_of(pid)) children.emplace(stat->parent, std::pair{pid, std::move(*stat)});
  }
  const double tick = clock_tick();
  std::vector<Process> found;
  std::vector<pid_t> parents{self};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      const auto& [pid, stat] = it->second;
      // Pushed before the state is looked at, so children listed under a skipped zombie are still
      // visited.
      parents.push_back(pid);
      if (stat.state == 'Z' || stat.state == 'X') continue;
      found.push_back({pid, static_cast<double>(stat.start_ticks) * tick, command_of(pid, stat.name)});
    }
  }
  return found;
}

std::optional<Reaped> reap_one() {
  int raw = 0;
  // 0 means that children exist but none has ended, -1 that there are none; both stop a caller's
  // loop.
  const pid_t pid = ::waitpid(-1, &raw, WNOHANG);
  if (pid <= 0) return std::nullopt;
  Reaped reaped{.pid = pid};
  if (WIFEXITED(raw)) {
    reaped.status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    reaped.status.signal = WTERMSIG(raw);
    reaped.status.core_dumped = WCOREDUMP(raw);
  }
  return reaped;
}

void end_descendants(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Reaping comes first in each round: what the last round killed stays a zombie until it is
    // waited for.
    while (reap_one()) {
    }
    const std::vector<Process> left = descendants();
    if (left.empty() || std::chrono::steady_clock::now() >= until) return;
    // A process may fork after the scan, and a killed parent's children move up to the adopter;
    // the next round's scan finds both.
    for (const Process& process : left) ::kill(process.pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace run_whole
