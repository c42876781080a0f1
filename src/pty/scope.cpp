#include "pty/scope.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "diag/logging.h"
#include "platform/sys/process.h"
#include "platform/text/utf8.h"

namespace pty::scope {

namespace {

constexpr std::string_view kTarget = "pty::scope";

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Calls `fn` with each line, a carriage return before the line feed dropped.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (fn(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

std::string decimal(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return digits;
}

unsigned __int128 now_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return count < 0 ? 0 : static_cast<unsigned __int128>(count);
}

enum class Move {
  Moved,
  Gone,
  Late
};

Move wait_moved(std::uint32_t pid, std::string_view unit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  const std::string needle = "/" + std::string(unit);
  const std::string cgroup_path = "/proc/" + std::to_string(pid) + "/cgroup";
  for (;;) {
    if (!running(pid)) return Move::Gone;
    const auto cgroup = read_text(cgroup_path);
    if (!cgroup) return Move::Gone;
    bool moved = false;
    for_each_line(*cgroup, [&](std::string_view line) {
      moved = line.size() >= needle.size() && line.substr(line.size() - needle.size()) == needle;
      return moved;
    });
    if (moved) return Move::Moved;
    if (std::chrono::steady_clock::now() >= deadline) return Move::Late;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

sys::Command busctl_command(const std::string& busctl, std::vector<std::string> args, sys::OutputMode stderr_mode) {
  sys::Command command;
  command.program = busctl;
  command.args = std::move(args);
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = stderr_mode;
  return command;
}

}  // namespace

bool under_user_manager(std::string_view cgroup) {
  bool under = false;
  for_each_line(cgroup, [&](std::string_view line) {
    if (line.substr(0, 3) != "0::") return false;
    std::string_view path = line.substr(3);
    while (!path.empty()) {
      const size_t slash = path.find('/');
      if (path.substr(0, slash).starts_with("user@")) {
        under = true;
        return true;
      }
      if (slash == std::string_view::npos) break;
      path.remove_prefix(slash + 1);
    }
    return false;
  });
  return under;
}

std::string unit_name(std::string_view kind, std::uint32_t pid, unsigned __int128 nanos) {
  std::string name = "korvale-";
  // One "-" for each character that is no ASCII letter or digit, however
  // many bytes it takes.
  for (size_t i = 0; i < kind.size();) {
    const auto c = static_cast<unsigned char>(kind[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    name.push_back('-');
    i += text::decode(kind, i).length;
  }
  name += "-" + std::to_string(pid) + "-" + decimal(nanos) + ".scope";
  return name;
}

std::vector<std::string> start_scope_args(std::string_view unit, std::uint32_t pid, std::string_view description) {
  return {"--user",
          "--timeout=2",
          "call",
          "org.freedesktop.systemd1",
          "/org/freedesktop/systemd1",
          "org.freedesktop.systemd1.Manager",
          "StartTransientUnit",
          "ssa(sv)a(sa(sv))",
          std::string(unit),
          "fail",
          "3",
          "PIDs",
          "au",
          "1",
          std::to_string(pid),
          "CollectMode",
          "s",
          "inactive-or-failed",
          "Description",
          "s",
          std::string(description),
          "0"};
}

std::vector<std::string> stop_scope_args(std::string_view unit) {
  return {"--user",
          "--timeout=2",
          "call",
          "org.freedesktop.systemd1",
          "/org/freedesktop/systemd1",
          "org.freedesktop.systemd1.Manager",
          "StopUnit",
          "ss",
          std::string(unit),
          "fail"};
}

void stop_empty_scope(const std::string& busctl, std::string_view unit) {
  (void)sys::run(busctl_command(busctl, stop_scope_args(unit), sys::OutputMode::Null));
}

bool running_stat(std::string_view stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return false;
  std::string_view rest = stat.substr(close + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' ||
                           rest.front() == '\r' || rest.front() == '\f' || rest.front() == '\v')) {
    rest.remove_prefix(1);
  }
  if (rest.empty()) return false;
  const char state = rest.front();
  return state != 'X' && state != 'Z' && state != 'x';
}

bool running(std::uint32_t pid) {
  const auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  return stat && running_stat(*stat);
}

const std::optional<std::string>& busctl() {
  static const std::optional<std::string> found = []() -> std::optional<std::string> {
    const auto cgroup = read_text("/proc/self/cgroup");
    if (!cgroup) return std::nullopt;
    if (!under_user_manager(*cgroup)) {
      diag::info(kTarget, "not under the systemd user manager; terminals share its cgroup");
      return std::nullopt;
    }
    for (const char* path : {"/usr/bin/busctl", "/bin/busctl"}) {
      std::error_code ignored;
      if (std::filesystem::is_regular_file(path, ignored)) return std::string(path);
    }
    return std::nullopt;
  }();
  return found;
}

Scopes& process_scopes() {
  static Scopes scopes(busctl());
  return scopes;
}

bool Scopes::own_scope(std::uint32_t pid, std::string_view kind, std::string_view description) {
  if (refused_.load()) return false;
  if (!busctl_) return false;
  const std::string unit = unit_name(kind, pid, now_nanos());

  auto output = sys::run(busctl_command(*busctl_, start_scope_args(unit, pid, description), sys::OutputMode::Capture));
  if (!output) {
    refused_.store(true);
    diag::warn(kTarget, "busctl did not run; terminals share one cgroup", {{"error", output.error().text()}});
    return false;
  }
  if (!output->status.success()) {
    // A refusal for a process that is already gone says nothing about the
    // user manager; the next terminal tries again.
    if (!running(pid)) return false;
    refused_.store(true);
    diag::warn(kTarget, "the user manager would not start a scope; terminals share one cgroup",
               {{"error", std::string(text::trim(text::lossy_utf8(output->stderr_data)))}, {"pid", pid}});
    return false;
  }

  switch (wait_moved(pid, unit)) {
    case Move::Moved:
      diag::debug(kTarget, "moved into its own scope", {{"unit", unit}, {"pid", pid}});
      return true;
    case Move::Gone:
      stop_empty_scope(*busctl_, unit);
      return false;
    case Move::Late:
      diag::warn(kTarget, "the move into its own scope did not happen in time", {{"unit", unit}, {"pid", pid}});
      return false;
  }
  return false;
}

}  // namespace pty::scope
