#pragma once

#include <functional>
#include <optional>
#include <string>

// The variables of the desktop's own environment that decide where an
// agent's files are: read once at start-up and handed to every launch.
namespace korvale_desktop::crew::launch {

struct LaunchEnvironment {
  std::optional<std::string> home;               // HOME
  std::optional<std::string> codex_home;         // CODEX_HOME
  std::optional<std::string> claude_config_dir;  // CLAUDE_CONFIG_DIR
  std::optional<std::string> grok_home;          // GROK_HOME
  std::optional<std::string> gemini_cli_home;    // GEMINI_CLI_HOME
  // Where the session finder looks for the agents' transcripts.
  std::optional<std::string> usage_home;    // KORVALE_USAGE_HOME
  std::optional<std::string> user_profile;  // USERPROFILE
  std::optional<std::string> copilot_home;  // COPILOT_HOME
  bool no_login_env = false;                     // KORVALE_NO_LOGIN_ENV set
  bool no_skills = false;                        // KORVALE_NO_SKILLS opts out (agents::skills::opted_out)

  // Through `lookup` (nullptr: unset). Empty values and values that are not
  // UTF-8 count as unset: they could only name a folder by accident.
  static LaunchEnvironment from(const std::function<const char*(const char* name)>& lookup);
};

}  // namespace korvale_desktop::crew::launch
