#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

// The AppImage this copy runs from, which an update replaces in place, and
// the start of the new version once this process has ended.
namespace korvale_desktop::linux_update {

// --appimage as given on the command line (the first one wins) and
// $APPIMAGE as start-up read it; both set before the first installed().
void set_launched_as(std::optional<std::string> path);
void set_appimage_env(std::optional<std::string> path);

// The first of the two that is an absolute path to a regular file this
// process may write; none otherwise.
std::optional<std::filesystem::path> detect();
// detect(), worked out on the first call and kept.
std::optional<std::filesystem::path> installed();

// Starts the installed AppImage through a shell that waits for this
// process (`pid`) to end; `state` is handed on as KORVALE_STATE_DIR. The
// error is the user's text ("this copy of Korvale isn't an AppImage", ...).
std::expected<void, std::string> start_after(int pid, const std::optional<std::filesystem::path>& state);

// The relaunch script: closes what it inherited, waits for the old process
// (at most 300 looks, 0.2 s apart) and runs the new program as $0.
extern const char* const kRelaunchScript;

}  // namespace korvale_desktop::linux_update
