/*
 * Finds the AppImage file this copy was started from and starts its successor once this process is
 * gone. AppImage picks the path from two start-up values and remembers it. start_after spawns bash
 * with the relaunch script, passing the path and the process id as the script's arguments; the
 * caller must then end this process, since the script waits for that.
 */
#include "korvale-desktop/cloud/updates/linux_update.h"

#include <unistd.h>

#include <fmt/format.h>

#include "platform/sys/command.h"
#include "platform/sys/process.h"

namespace korvale_desktop::cloud::updates {
namespace {

bool usable(const std::filesystem::path& path) {
  std::error_code ec;
  // The error code keeps a missing or unreadable path from throwing; it simply counts as not
  // usable.
  return path.is_absolute() && std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), W_OK) == 0;
}

bool regular(const char* path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// kill -0 sends no signal and only tests that the process exists. After about 60 seconds (300
// times 0.2) the script leaves without starting anything.
const char* const kRelaunchScript =
    "for fd in /proc/$$/fd/*; do n=${fd##*/}; [ \"$n\" -gt 2 ] 2>/dev/null && eval \"exec $n>&-\" 2>/dev/null; done\n"
    "old=$1; count=0\n"
    "while kill -0 \"$old\" 2>/dev/null; do\n"
    "  count=$((count + 1)); [ \"$count\" -gt 300 ] && exit 0\n"
    "  sleep 0.2\n"
    "done\n"
    "exec \"$0\"\n";

std::optional<std::filesystem::path> AppImage::detect() const {
  for (const auto* candidate : {&launched_as_, &appimage_env_}) {
    if (!*candidate) continue;
    const std::filesystem::path path(**candidate);
    // A relative path is passed over; the first absolute one settles the answer either way.
    if (!path.is_absolute()) continue;
    return usable(path) ? std::optional(path) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> AppImage::installed() {
  std::call_once(detected_, [this] { installed_ = detect(); });
  return installed_;
}

std::expected<void, std::string> start_after(const std::optional<std::filesystem::path>& appimage, int pid,
                                             const std::optional<std::filesystem::path>& state) {
  if (!appimage) return std::unexpected(std::string("this copy of Korvale isn't an AppImage"));
  const char* shell = regular("/bin/bash") ? "/bin/bash" : (regular("/usr/bin/bash") ? "/usr/bin/bash" : nullptr);
  if (shell == nullptr) return std::unexpected(std::string("bash isn't installed"));
  sys::Command command;
  command.program = shell;
  // After -c and the script, the next argument becomes $0, the program to run, and the one after
  // it $1, the process to wait for.
  command.args = {"-c", kRelaunchScript, appimage->string(), std::to_string(pid)};
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Null;
  command.stderr_mode = sys::OutputMode::Null;
  // A group of its own keeps signals sent to this process's group, such as Ctrl+C in a terminal,
  // from reaching the waiting shell.
  command.group = sys::ProcessGroup::NewGroup;
  command.env_remove = {"KORVALE_DAEMON_PATH", "TARGET_APPIMAGE", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"};
  if (state) command.env["KORVALE_STATE_DIR"] = state->string();
  auto child = sys::Child::spawn(command);
  if (!child) return std::unexpected(fmt::format("the new version did not start: {}", child.error().message()));
  child->release();
  return {};
}

}  // namespace korvale_desktop::cloud::updates
