#include "cdp/testing/browser_processes.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "test_support/test_support.h"

namespace cdp::testing {

namespace {

// A /proc file of a process that may end while it is read counts as gone.
std::string read_all(const std::filesystem::path& file) { return test_support::read_file(file).value_or(""); }

// The state letter and the process group from /proc/<pid>/stat, whose
// second field (the name) may hold blanks and parentheses.
bool live_in_group(const std::string& stat, pid_t group) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  long parent = 0;
  long pgrp = 0;
  rest >> state >> parent >> pgrp;
  return state != 'Z' && state != 'X' && pgrp == group;
}

bool is_zombie(const std::string& stat) {
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

}  // namespace

std::vector<pid_t> browser_processes(pid_t group, const std::filesystem::path& profile) {
  std::vector<pid_t> found;
  const std::string mark = "--user-data-dir=" + profile.string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
    const std::string stat = read_all(entry.path() / "stat");
    if (stat.empty() || is_zombie(stat)) continue;
    std::string cmdline = read_all(entry.path() / "cmdline");
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if ((group > 0 && live_in_group(stat, group)) || cmdline.find(mark) != std::string::npos) found.push_back(pid);
  }
  return found;
}

}  // namespace cdp::testing
