/*
 * Turns environment settings and the home folder into a list of existing transcript folders. For
 * each agent a variable, when set, takes the place of the default below the home, and the result
 * is kept if it is a directory. Between these steps an empty path means "no root".
 */
#include "usage/scan/roots.h"

#include <system_error>

namespace usage::scan {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // A non-space character exists here, so the last one is found too: " a b " has first 1, last 3,
  // length 3.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The variable's trimmed value; nothing when unset or blank.
std::optional<std::string> setting(const EnvReader& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (!value) return std::nullopt;
  std::string_view t = trimmed(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// A folder named by a setting, or the default below the home; empty when
// neither is absolute.
fs::path base(const std::optional<std::string>& set, const fs::path& home, const fs::path& below_home) {
  // A setting that is present decides alone: a relative one does not fall back to the home.
  if (set) {
    fs::path p(*set);
    return p.is_absolute() ? p : fs::path();
  }
  if (!home.is_absolute()) return {};
  // Joining an empty path would add a trailing "/".
  return below_home.empty() ? home : home / below_home;
}

void keep_if_folder(std::vector<Root>& out, Agent agent, const fs::path& base, const fs::path& below) {
  // Joined to "sessions", an empty base would become a path relative to the working folder.
  if (base.empty()) return;
  fs::path dir = below.empty() ? base : base / below;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) out.push_back(Root{agent, dir, std::nullopt});
}

}  // namespace

fs::path gemini_logs(const fs::path& base) { return base / ".gemini" / "tmp"; }

std::vector<Root> default_roots(const fs::path& home, const EnvReader& env) {
  std::vector<Root> out;
  // Once set, the list replaces both home defaults, even if none of its items gives a root.
  if (auto homes = setting(env, "CLAUDE_CONFIG_DIR")) {
    std::string_view rest = *homes;
    while (true) {
      size_t comma = rest.find(',');
      std::string_view item = trimmed(rest.substr(0, comma));
      fs::path p{std::string(item)};
      if (!item.empty() && p.is_absolute()) keep_if_folder(out, Agent::ClaudeCode, p, "projects");
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else if (home.is_absolute()) {
    keep_if_folder(out, Agent::ClaudeCode, home / ".claude", "projects");
    keep_if_folder(out, Agent::ClaudeCode, home / ".config" / "claude", "projects");
  }
  keep_if_folder(out, Agent::Codex, base(setting(env, "CODEX_HOME"), home, ".codex"), "sessions");
  fs::path gemini = base(setting(env, "GEMINI_CLI_HOME"), home, "");
  // gemini_logs would turn an empty base into ".gemini/tmp", which keep_if_folder no longer sees
  // as empty.
  if (!gemini.empty()) keep_if_folder(out, Agent::GeminiCli, gemini_logs(gemini), "");
  keep_if_folder(out, Agent::CopilotCli, base(setting(env, "COPILOT_HOME"), home, ".copilot"), "session-state");
  return out;
}

}  // namespace usage::scan
