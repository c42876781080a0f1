/*
 * Reads the launch's variables through a caller's lookup function, so tests can supply their own
 * values. Folder variables pass through one filter, while the two switches are read raw.
 */
#include "korvale-desktop/crew/launch/environment.h"

#include "agents/skills/refresh.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::launch {

LaunchEnvironment LaunchEnvironment::from(const std::function<const char*(const char* name)>& lookup) {
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const char* value = lookup(name);
    // The null test has to come first, since the others read the text. A rejected value looks the
    // same as an unset one afterwards.
    if (value == nullptr || *value == '\0' || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
  LaunchEnvironment environment;
  environment.home = text("HOME");
  environment.codex_home = text("CODEX_HOME");
  environment.claude_config_dir = text("CLAUDE_CONFIG_DIR");
  environment.grok_home = text("GROK_HOME");
  environment.gemini_cli_home = text("GEMINI_CLI_HOME");
  environment.usage_home = text("KORVALE_USAGE_HOME");
  environment.user_profile = text("USERPROFILE");
  environment.copilot_home = text("COPILOT_HOME");
  // Being set is enough: even an empty value turns this on, which the filter above would have
  // hidden.
  environment.no_login_env = lookup("KORVALE_NO_LOGIN_ENV") != nullptr;
  environment.no_skills = agents::skills::opted_out(lookup("KORVALE_NO_SKILLS"));
  return environment;
}

}  // namespace korvale_desktop::crew::launch
