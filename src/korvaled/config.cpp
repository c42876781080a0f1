/*
 * Builds the service's settings from environment variables through a lookup function, so the same
 * code reads the real environment or a made-up one. Unset variables mostly leave a field at its
 * default, and the test-only variables are read only in builds with KORVALE_TEST_HOOKS. Two small
 * methods then derive what other code needs from the stored values.
 */
#include "korvaled/config.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "agents/skills/refresh.h"
#include "platform/sys/environment_block.h"
#include "platform/text/utf8.h"

namespace korvaled {

namespace {

// The whole text must be a number from 1 to 1000, otherwise the scale is 1: "10" gives 10, while
// "10x", "0" and "1001" give 1. Marked maybe_unused because its one caller is compiled only with
// the test hooks.
[[maybe_unused]] std::uint32_t clock_scale_from(std::string_view text) {
  std::uint32_t scale = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
  if (error != std::errc() || end != text.data() + text.size() || scale < 1 || scale > 1000) return 1;
  return scale;
}

// Accepts 100 to 600000 ms, both ends included; "99" or "5s" gives none.
[[maybe_unused]] std::optional<std::chrono::milliseconds> silent_after_from(std::string_view text) {
  std::uint32_t ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end != text.data() + text.size() || ms < 100 || ms > 600'000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

// Its upper end is lower than the one above: "120001" is refused here but would pass there.
[[maybe_unused]] std::optional<std::chrono::milliseconds> relay_idle_from(std::string_view text) {
  std::uint32_t ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end != text.data() + text.size() || ms < 100 || ms > 120'000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace

Config Config::from(const std::function<const char*(const char* name)>& lookup) {
  Config config;
  config.terminals.ring_budget = terminals::ring::ring_bytes_from(lookup("KORVALE_RING_BYTES"));
  if (const char* folder = lookup("KORVALE_ATTENTION_RECORD")) config.terminals.attention_record = folder;
  // Only the exact text "1" switches this on; "true" or "0" count as unset.
  const char* own_only = lookup("KORVALE_NO_REGISTRY_ENV");
  config.terminals.own_environment_only = own_only != nullptr && std::string_view(own_only) == "1";
  config.terminals.default_shell = pty::shell::shell_from(lookup("KORVALE_SHELL"));

  const char* no_usage = lookup("KORVALE_NO_USAGE");
  config.usage_off = no_usage != nullptr && std::string_view(no_usage) == "1";
  // Being set is enough here, so even "0" or an empty value turns it off, unlike the variables
  // that must be "1".
  config.login_env_off = lookup("KORVALE_NO_LOGIN_ENV") != nullptr;
  for (const char* name : kUsageVariables) {
    // Unset names are left out of the map, which lets usage_reader tell an unset variable from an
    // empty one.
    if (const char* value = lookup(name)) config.usage_env.emplace(name, value);
  }

  const char* shell = lookup("SHELL");
  // A SHELL that is not valid UTF-8 is treated as if it were not set.
  if (shell != nullptr && text::is_valid_utf8(shell)) config.shell = shell;
  if (const char* home = lookup("HOME")) config.home = home;
  if (const char* path = lookup("PATH")) config.path = path;
  config.browser_set = lookup("BROWSER") != nullptr;
  if (const char* browser = lookup("KORVALE_BROWSER")) config.korvale_browser = browser;
  if (const char* roots = lookup("KORVALE_SERVER_RUNNABLE_ROOTS")) config.runnable_roots = roots;
  if (const char* deadline = lookup("KORVALE_PROXY_DEADLINE_MS")) config.proxy_deadline = deadline;
#ifdef KORVALE_TEST_HOOKS
  if (const char* scale = lookup("KORVALE_TEST_RELAY_CLOCK_SCALE")) config.relay_clock_scale = clock_scale_from(scale);
  if (const char* silent = lookup("KORVALE_TEST_DRIVER_SILENT_MS")) {
    // A value out of range keeps the default, whereas relay_idle below is overwritten with none.
    if (auto after = silent_after_from(silent)) config.driver_silent_after = *after;
  }
  if (const char* idle = lookup("KORVALE_TEST_RELAY_IDLE_MS")) config.relay_idle = relay_idle_from(idle);
#endif
  config.skills_off = agents::skills::opted_out(lookup("KORVALE_NO_SKILLS"));
  config.has_screen = lookup("DISPLAY") != nullptr || lookup("WAYLAND_DISPLAY") != nullptr;
  if (const char* filter = lookup("KORVALE_LOG")) config.log.filter = filter;
  config.log.colour = diag::console_colour(lookup("NO_COLOR"));
  // An empty value counts as unset, so runtime_dir is never set to an empty path here.
  if (const char* runtime = lookup("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    config.runtime_dir = runtime;
  }
  config.data_folder = store::DataFolderEnvironment::from(lookup);
  return config;
}

std::function<std::optional<std::string>(std::string_view)> Config::usage_reader() const {
  // Captures a copy of the map, so the reader stays usable after this Config is gone.
  return [env = usage_env](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

std::optional<std::filesystem::path> Config::skills_home() const {
  // HOME may have been stored as an empty string, so being set is not enough.
  if (skills_off || !home || home->empty()) return std::nullopt;
  return home;
}

Config Config::from_environment() {
  // getenv is not synchronised with setenv, so no other thread may change the environment during
  // this call.
  Config config = from([](const char* name) -> const char* { return std::getenv(name); });
  // Set only here: a Config made by from with another lookup does not take in the process's
  // environment block.
  config.terminals.inherited_env = sys::environment_block(environ);
  return config;
}

}  // namespace korvaled
