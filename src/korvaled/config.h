#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "diag/logging.h"
#include "korvaled/terminals/registry.h"
#include "store/paths.h"

// The service's settings from its environment, read once at start-up and
// handed down to what needs them; nothing below start-up reads the
// environment. Tests build one instead of changing the process environment.
namespace korvaled {

// The variables the usage side reads: where transcripts are, how often they
// are read and the cursors saved, and this host's name.
inline constexpr const char* kUsageVariables[] = {
    "KORVALE_NO_USAGE",
    "KORVALE_USAGE_HOME",
    "USERPROFILE",
    "HOME",
    "CLAUDE_CONFIG_DIR",
    "CODEX_HOME",
    "GEMINI_CLI_HOME",
    "COPILOT_HOME",
    "KORVALE_USAGE_SCAN_MS",
    "KORVALE_USAGE_ROOTS_EVERY",
    "KORVALE_USAGE_CURSORS_MS",
    "KORVALE_HOST_NAME",
    "COMPUTERNAME",
    "HOSTNAME",
};

struct Config {
  // KORVALE_RING_BYTES, KORVALE_ATTENTION_RECORD, KORVALE_NO_REGISTRY_ENV
  // ("1" only) and KORVALE_SHELL; from_environment also gives it the whole
  // environment, which terminals start from.
  terminals::Settings terminals;
  // KORVALE_NO_USAGE is "1": usage statistics are off.
  bool usage_off = false;
  // The variables the usage side reads (kUsageVariables) that are set, as
  // they were at start-up: its homes, the agents' folders, its intervals and
  // the host name.
  std::map<std::string, std::string, std::less<>> usage_env;
  // A reader over usage_env.
  std::function<std::optional<std::string>(std::string_view)> usage_reader() const;
  // KORVALE_NO_LOGIN_ENV is present: no login environment is captured.
  bool login_env_off = false;
  // The user's shell (SHELL, when it is UTF-8) and home folder (HOME).
  std::string shell;
  std::optional<std::filesystem::path> home;
  // The service's own PATH, for finding the tool when there is no login
  // PATH yet, and whether BROWSER is set.
  std::optional<std::string> path;
  bool browser_set = false;
  // KORVALE_BROWSER: the headless browser portals run in, tried before the
  // PATH search.
  std::optional<std::string> korvale_browser;
  // KORVALE_SERVER_RUNNABLE_ROOTS: the folders desktops may reach here.
  std::optional<std::string> runnable_roots;
  // KORVALE_PROXY_DEADLINE_MS, for the proxy mode.
  std::optional<std::string> proxy_deadline;
  // Test builds only (KORVALE_TEST_HOOKS): KORVALE_TEST_RELAY_CLOCK_SCALE,
  // a whole number from 1 to 1000 by which the relayer's relay clock runs
  // fast, so that a test sees a relayed item's ten-minute give-up in
  // seconds. 1 in every other build, and for any other value.
  std::uint32_t relay_clock_scale = 1;
  // How long writes to a driving desktop may make no progress, or the
  // service's pings to it go unanswered (server/liveness.h), before the
  // desktops waiting to write are told it stopped answering. Test builds
  // only: KORVALE_TEST_DRIVER_SILENT_MS, 100 to 600000, shortens it.
  std::chrono::milliseconds driver_silent_after{20'000};
  // Test builds only: KORVALE_TEST_RELAY_IDLE_MS, from 100 to 120000, how
  // long a relayer's link carries nothing before it only stands by for the
  // far side's word (two minutes otherwise), so that a test sees it soon.
  std::optional<std::chrono::milliseconds> relay_idle;
  // KORVALE_NO_SKILLS opts out (agents::skills::opted_out): no agent skills are
  // written.
  bool skills_off = false;
  // DISPLAY or WAYLAND_DISPLAY is set: a browser can be opened here.
  bool has_screen = false;
  // KORVALE_LOG and NO_COLOR.
  diag::LogEnvironment log;
  // XDG_RUNTIME_DIR: the user's runtime folder, where the service's sockets
  // go when it is fit for them.
  std::optional<std::filesystem::path> runtime_dir;
  // KORVALE_STATE_DIR, XDG_DATA_HOME and HOME: where the data folder is.
  store::DataFolderEnvironment data_folder;

  // The home folder the agent skills go to: nothing when the user opted out
  // or HOME is unset or empty.
  std::optional<std::filesystem::path> skills_home() const;

  // Reads the variables through `lookup` (nullptr: unset).
  static Config from(const std::function<const char*(const char* name)>& lookup);
  // Reads this process's environment (and keeps all of it in
  // `terminals.inherited_env`).
  static Config from_environment();
};

}  // namespace korvaled
