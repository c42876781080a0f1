#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "korvaled/terminals/registry.h"

// The service's settings from its environment, read once at start-up and
// handed down to what needs them; nothing below start-up reads the
// environment. Tests build one instead of changing the process environment.
namespace korvaled {

struct Config {
  // KORVALE_RING_BYTES, KORVALE_ATTENTION_RECORD, KORVALE_NO_REGISTRY_ENV
  // ("1" only) and KORVALE_SHELL.
  terminals::Settings terminals;
  // KORVALE_NO_USAGE is "1": usage statistics are off.
  bool usage_off = false;
  // KORVALE_NO_LOGIN_ENV is present: no login environment is captured.
  bool login_env_off = false;
  // The user's shell (SHELL, when it is UTF-8) and home folder (HOME).
  std::string shell;
  std::optional<std::filesystem::path> home;
  // The service's own PATH, for finding the tool when there is no login
  // PATH yet, and whether BROWSER is set.
  std::optional<std::string> path;
  bool browser_set = false;
  // KORVALE_SERVER_RUNNABLE_ROOTS: the folders desktops may reach here.
  std::optional<std::string> runnable_roots;
  // KORVALE_STATE_DIR and KORVALE_PROXY_DEADLINE_MS, for the end and proxy
  // modes.
  std::optional<std::string> state_dir_variable;
  std::optional<std::string> proxy_deadline;

  // Reads the variables through `lookup` (nullptr: unset).
  static Config from(const std::function<const char*(const char* name)>& lookup);
  // Reads this process's environment.
  static Config from_environment();
};

}  // namespace korvaled
