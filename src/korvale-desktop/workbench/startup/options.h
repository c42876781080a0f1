#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "account/addresses.h"
#include "diag/bundle.h"
#include "diag/logging.h"
#include "korvale-desktop/crew/launch/environment.h"
#include "korvale-desktop/cloud/companion/companion.h"
#include "korvale-desktop/desk/cues/environment.h"
#include "store/paths.h"

// What one start of korvale-desktop is, read from its whole argument list
// (element 0 is the program):
//
//   auto what = startup::read_arguments(args);
//   if (auto* run = std::get_if<startup::Run>(&what)) start(run->state_dir);
//
// The two hand-off runs are recognised first, anywhere in the list; then
// the options, matched exactly: `--version` ends the reading at once, an
// unknown argument is a usage error.
namespace korvale_desktop::workbench::startup {

inline constexpr std::string_view kUsage = "usage: korvale-desktop [--state-dir DIR] [--appimage FILE] [--version]";

// A running copy hands the data folder over to TARGET.
struct MoveData {
  std::string target;
  std::string from;
  std::string lock;
  friend bool operator==(const MoveData&, const MoveData&) = default;
};

// The macOS updater's finishing run.
struct FinishMacUpdate {
  std::string app;
  std::string from;
  std::string version;
  std::string expect_cdhash;
  std::string state;
  std::string lock;
  bool state_set_outside = false;
  friend bool operator==(const FinishMacUpdate&, const FinishMacUpdate&) = default;
};

struct PrintVersion {
  friend bool operator==(const PrintVersion&, const PrintVersion&) = default;
};

struct UsageError {
  friend bool operator==(const UsageError&, const UsageError&) = default;
};

// The desktop itself.
struct Run {
  std::optional<std::string> state_dir;  // the last --state-dir with a value
  std::optional<std::string> appimage;   // the first --appimage with a value
  friend bool operator==(const Run&, const Run&) = default;
};

using Invocation = std::variant<MoveData, FinishMacUpdate, PrintVersion, UsageError, Run>;

// `args` as the program got them, element 0 included. Arguments that are
// not valid UTF-8 are compared byte for byte like any other.
Invocation read_arguments(std::span<const std::string> args);

// The desktop's settings from its environment, read once at start-up and
// handed down to what needs them; nothing below start-up reads the
// environment. Tests build one instead of changing the process environment.
struct Config {
  // KORVALE_LOG and NO_COLOR.
  diag::LogEnvironment log;
  // KORVALE_STATE_DIR, XDG_DATA_HOME and HOME; HOME is also the folder
  // offered for a new canvas.
  store::DataFolderEnvironment data_folder;
  // KORVALE_PERF_TRACE and KORVALE_DAEMON_PATH, when set and not empty.
  std::optional<std::filesystem::path> perf_trace;
  std::optional<std::filesystem::path> daemon_path;
  // KORVALE_SERVER_DIR, set to any value: the folder of the server
  // executables installed on remote machines, in place of "servers" beside
  // the program.
  std::optional<std::filesystem::path> server_dir;
  // The argument a later copy hands to the running one for the window
  // system's activation token (XDG_ACTIVATION_TOKEN, else
  // DESKTOP_STARTUP_ID).
  std::optional<std::string> activation_token;
  // Where agents keep their files: HOME, CODEX_HOME, CLAUDE_CONFIG_DIR, …
  crew::launch::LaunchEnvironment agents;
  // PATH, along which agent programs are looked up until the login shell's
  // search path is known.
  std::optional<std::string> path;
  // KORVALE_NO_SKILLS as it stands (set to anything but "" and "0": the
  // agent skill is not refreshed).
  std::optional<std::string> no_skills;
  // Sound cues and desktop notifications: XDG_RUNTIME_DIR, TMPDIR, PATH
  // and DBUS_SESSION_BUS_ADDRESS.
  desk::cues::CueEnvironment cues;
  // upkeep: the usage scan. Off when KORVALE_NO_USAGE is exactly "1"; its
  // home folder is the first of KORVALE_USAGE_HOME, USERPROFILE and HOME
  // that is set and not empty (an empty value counts as unset: the scan
  // would look for the agents' files relative to wherever it runs).
  bool no_usage = false;
  std::optional<std::filesystem::path> usage_home;
  // KORVALE_USAGE_SCAN_MS and KORVALE_USAGE_ROOTS_EVERY as they stand: the
  // pause between the scan's passes and how often it looks for the agents'
  // folders again, read as the host service reads them.
  std::optional<std::string> usage_scan_ms;
  std::optional<std::string> usage_roots_every;
  // DISPLAY set and not empty: ssh, asking through askpass, keeps the
  // desktop's own display, and ":0" stands in only without one.
  bool has_display = false;
  // Test builds only (KORVALE_TEST_HOOKS): KORVALE_TEST_MANAGED_POLICY_DIR,
  // the folder whose "managed-policy.json" stands in for the machine's.
  // Always empty in other builds.
  std::optional<std::filesystem::path> managed_policy_folder;
  // What the support file leaves out (USERPROFILE or HOME, USERNAME or
  // USER) and the folder whose "Downloads" receives it (USERPROFILE, else
  // HOME, when set and not empty).
  diag::bundle::Redaction redaction;
  std::optional<std::filesystem::path> support_home;
  // TMPDIR when set and not empty: the data-folder mover logs below it.
  std::optional<std::filesystem::path> temp_dir;
  // Test builds only (KORVALE_TEST_HOOKS): KORVALE_TEST_MOVE_LOCK_WAIT_MS,
  // how long a data-folder move waits for the desktop to let go, and
  // KORVALE_TEST_MOVE_RELAUNCH, the program the move starts in place of the
  // desktop when it ends. Always empty in other builds.
  std::optional<std::chrono::milliseconds> move_lock_wait;
  std::optional<std::filesystem::path> move_relaunch;
  // Test builds only: KORVALE_TEST_SETUP_LIMIT_MS, how long a layer's setup
  // commands may run in place of 10 minutes.
  std::optional<std::chrono::milliseconds> setup_limit;
  // Test builds only: KORVALE_TEST_SYNC_EVERY_MS, the pause between two
  // settings-sync rounds in place of a minute.
  std::optional<std::chrono::milliseconds> sync_every;
  // upkeep: KORVALE_DOCS_URL as it stands; the window checks it.
  std::optional<std::string> docs_url;
  // Self-update: KORVALE_CHANNEL (the update channel) and APPIMAGE (the
  // AppImage this copy was started from) as they stand.
  std::optional<std::string> update_channel;
  std::optional<std::string> appimage;
  // KORVALE_CLOUD_URL, KORVALE_UPDATES_URL and KORVALE_DOWNLOAD_PAGE_URL,
  // and the name this computer signs in under (COMPUTERNAME, HOSTNAME).
  account::CloudEnvironment cloud;
  std::string device_name;
  // What the audit export calls this computer (COMPUTERNAME, HOSTNAME).
  std::optional<std::string> machine_name;
  // KORVALE_RELAY_URL, KORVALE_COMPANION_URL, and the name paired devices
  // are shown (COMPUTERNAME, HOSTNAME, untrimmed).
  cloud::companion::Environment companion;
  // Test builds only: KORVALE_TEST_COMPANION_CA, the certificate authority
  // the relay client and web pushes trust in place of the system's store;
  // with it pushes may reach a stand-in on this computer. Always empty in
  // other builds.
  std::optional<std::string> companion_test_ca;

  // Reads the variables through `lookup` (nullptr: unset).
  static Config from(const std::function<const char*(const char* name)>& lookup);
  // Reads this process's environment.
  static Config from_environment();
};

}  // namespace korvale_desktop::workbench::startup
