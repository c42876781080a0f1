/*
 * Turns the argument list into one Invocation and the environment into one Config. The arguments
 * are read in two stages: a search of the whole list for a complete hand-off run, then, if there
 * is none, a strict pass from left to right. Config::from sees variables only through the lookup
 * it is given, and from_environment supplies the process's own. Values are copied into the Config
 * as they are read, so nothing in it depends on the lookup's pointers for plain strings and paths.
 */
#include "korvale-desktop/workbench/startup/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/desk/audit/audit_export.h"
#include "korvale-desktop/desk/single_instance/single_instance.h"

namespace korvale_desktop::workbench::startup {

namespace {

// The element right after the first `key`, when there is one.
std::optional<std::string> value_of(std::span<const std::string> args, std::string_view key) {
  // A repeated key counts once: `--from a --from b` gives "a". A key that ends the list has no
  // value and gives none.
  auto it = std::find(args.begin(), args.end(), key);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

std::optional<MoveData> move_data(std::span<const std::string> args) {
  auto target = value_of(args, "--move-data");
  if (!target) return std::nullopt;
  auto from = value_of(args, "--from");
  auto lock = value_of(args, "--lock");
  // An incomplete hand-off is not reported here. `--move-data /new --from /old` without --lock
  // gives none, and read_arguments then meets --move-data as an unknown argument and returns a
  // UsageError.
  if (!from || !lock) return std::nullopt;
  return MoveData{*target, *from, *lock};
}

std::optional<FinishMacUpdate> finish_mac_update(std::span<const std::string> args) {
  auto app = value_of(args, "--finish-mac-update");
  if (!app) return std::nullopt;
  auto from = value_of(args, "--from");
  // In this run --version takes a value, unlike the plain option that prints the version.
  auto version = value_of(args, "--version");
  auto hash = value_of(args, "--expect-cdhash");
  auto state = value_of(args, "--state");
  auto lock = value_of(args, "--lock");
  if (!from || !version || !hash || !state || !lock) return std::nullopt;
  bool outside = std::find(args.begin(), args.end(), "--state-set-outside") != args.end();
  return FinishMacUpdate{*app, *from, *version, *hash, *state, *lock, outside};
}

using Lookup = std::function<const char*(const char* name)>;

// A variable's value as a path; unset or empty gives none.
std::optional<std::filesystem::path> path_in(const Lookup& lookup, const char* name) {
  const char* value = lookup(name);
  // Null is tested before the first character is read.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

#ifdef KORVALE_TEST_HOOKS
// A whole number of milliseconds, else nothing.
std::optional<std::chrono::milliseconds> milliseconds_in(const Lookup& lookup, const char* name) {
  const char* value = lookup(name);
  if (value == nullptr) return std::nullopt;
  unsigned long long ms = 0;
  const std::string_view text(value);
  // The whole text has to be digits: "250" gives 250 ms, while "250ms", "-5", an empty value and a
  // number too large for the type give none.
  if (auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
      error == std::errc() && end == text.data() + text.size()) {
    return std::chrono::milliseconds(ms);
  }
  return std::nullopt;
}

// What only the end-to-end tests set.
void read_test_hooks(Config& config, const Lookup& lookup) {
  config.managed_policy_folder = path_in(lookup, "KORVALE_TEST_MANAGED_POLICY_DIR");
  config.move_lock_wait = milliseconds_in(lookup, "KORVALE_TEST_MOVE_LOCK_WAIT_MS");
  config.move_relaunch = path_in(lookup, "KORVALE_TEST_MOVE_RELAUNCH");
  config.setup_limit = milliseconds_in(lookup, "KORVALE_TEST_SETUP_LIMIT_MS");
  if (const char* ca = lookup("KORVALE_TEST_COMPANION_CA")) config.companion_test_ca = ca;
  config.sync_every = milliseconds_in(lookup, "KORVALE_TEST_SYNC_EVERY_MS");
}
#endif

}  // namespace

Invocation read_arguments(std::span<const std::string> args) {
  // The hand-offs go first because the pass below would refuse their options, or take the macOS
  // run's --version for a request to print it.
  if (auto m = move_data(args)) return *m;
  if (auto f = finish_mac_update(args)) return *f;
  Run run;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Returns at once, so the order matters: `--version --other` prints the version, `--other
    // --version` is a usage error.
    if (a == "--version") return PrintVersion{};
    if (a == "--state-dir") {
      // As the last argument it clears an earlier value.
      if (i + 1 < args.size()) {
        // Takes the next element whatever it looks like and steps over it: `--state-dir --version`
        // runs with a folder named "--version".
        run.state_dir = args[++i];
      } else {
        run.state_dir.reset();
      }
    } else if (a == "--appimage") {
      if (i + 1 < args.size()) {
        // The value is stepped over even when an earlier one is kept; otherwise a second file name
        // would be read as an argument of its own and end in a usage error. Without a value the
        // option is ignored.
        ++i;
        if (!run.appimage) run.appimage = args[i];
      }
    } else {
      return UsageError{};
    }
  }
  return run;
}

Config Config::from(const std::function<const char*(const char* name)>& lookup) {
  const auto path_of = [&](const char* name) { return path_in(lookup, name); };
  Config config;
  // Copied into the Config at once, since text returned by getenv need not outlast later calls.
  if (const char* filter = lookup("KORVALE_LOG")) config.log.filter = filter;
  config.log.colour = diag::console_colour(lookup("NO_COLOR"));
  config.data_folder = store::DataFolderEnvironment::from(lookup);
  config.perf_trace = path_of("KORVALE_PERF_TRACE");
  config.daemon_path = path_of("KORVALE_DAEMON_PATH");
  // Set at all, it names the servers folder: an empty value is the current folder.
  if (const char* servers = lookup("KORVALE_SERVER_DIR")) config.server_dir = std::filesystem::path(servers);
  config.activation_token =
      desk::single_instance::activation_token_argument(lookup("XDG_ACTIVATION_TOKEN"), lookup("DESKTOP_STARTUP_ID"));
  config.agents = crew::launch::LaunchEnvironment::from(lookup);
  if (const char* path = lookup("PATH")) config.path = path;
  if (const char* no_skills = lookup("KORVALE_NO_SKILLS")) config.no_skills = no_skills;
  config.cues = desk::cues::CueEnvironment::from(lookup);
  if (const char* docs = lookup("KORVALE_DOCS_URL")) config.docs_url = docs;
  if (const char* channel = lookup("KORVALE_CHANNEL")) config.update_channel = channel;
  if (const char* appimage = lookup("APPIMAGE")) config.appimage = appimage;
  config.cloud = account::CloudEnvironment::from(lookup);
  config.device_name = cloud::sign_in::device_name(lookup);
  config.machine_name = desk::audit::machine_name(lookup("COMPUTERNAME"), lookup("HOSTNAME"));
  config.companion = cloud::companion::Environment::from(lookup);
  const char* display = lookup("DISPLAY");
  config.has_display = display != nullptr && *display != '\0';
  // Compared with "1" exactly, so "0", "true" and an empty value all leave the usage scan on.
  if (const char* no_usage = lookup("KORVALE_NO_USAGE")) config.no_usage = std::string_view(no_usage) == "1";
  if (const char* ms = lookup("KORVALE_USAGE_SCAN_MS")) config.usage_scan_ms = ms;
  if (const char* every = lookup("KORVALE_USAGE_ROOTS_EVERY")) config.usage_roots_every = every;
  config.temp_dir = path_of("TMPDIR");
  config.redaction = diag::bundle::Redaction::from_env(lookup);
  config.support_home = path_of("USERPROFILE");
  // An empty USERPROFILE counts as unset in path_of, so HOME is still tried.
  if (!config.support_home) config.support_home = path_of("HOME");
#ifdef KORVALE_TEST_HOOKS
  read_test_hooks(config, lookup);
#endif
  // The order is the precedence. With KORVALE_USAGE_HOME empty, USERPROFILE unset and
  // HOME=/home/u, the first two give none and the result is /home/u.
  for (const char* name : {"KORVALE_USAGE_HOME", "USERPROFILE", "HOME"}) {
    if (auto home = path_of(name)) {
      config.usage_home = std::move(home);
      break;
    }
  }
  return config;
}

Config Config::from_environment() {
  // getenv is not guarded against another thread changing the environment, so this belongs at the
  // very start, where main calls it.
  return from([](const char* name) -> const char* { return std::getenv(name); });
}

}  // namespace korvale_desktop::workbench::startup
