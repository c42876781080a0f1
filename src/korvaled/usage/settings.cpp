/*
 * Turns environment variables into the usage scan's settings and into transcript roots, keeping no
 * state between calls. The single settings come through the caller's EnvReader, and the two
 * numbers are read by the functions of the same name in ::usage::scan. terminal_roots takes a list
 * of name and value pairs instead and looks each name up in a fixed table.
 */
#include "korvaled/usage/settings.h"

#include <algorithm>
#include <string_view>

namespace korvaled::usage {

namespace fs = std::filesystem;
using ::usage::Agent;
using ::usage::scan::Root;

// An unset variable gives nullopt, which is unequal too, as are "true" and "01".
bool usage_off(const EnvReader& env) { return env("KORVALE_NO_USAGE") == std::optional<std::string>("1"); }

std::optional<fs::path> usage_home(const EnvReader& env) {
  for (const char* name : {"KORVALE_USAGE_HOME", "USERPROFILE", "HOME"}) {
    // An empty value is passed over, as the desktop does: it would name
    // the working folder.
    if (auto value = env(name); value && !value->empty()) return fs::path(*value);
  }
  return std::nullopt;
}

std::chrono::milliseconds scan_pause(const EnvReader& env) {
  return ::usage::scan::scan_pause(env("KORVALE_USAGE_SCAN_MS"));
}

std::uint64_t roots_every(const EnvReader& env) {
  return ::usage::scan::roots_every(env("KORVALE_USAGE_ROOTS_EVERY"), kDefaultRootsEvery);
}

namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(kSpace);
  // Blanks alone leave first at npos, on which the substr below would throw.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

struct Named {
  std::string_view variable;
  Agent agent;
  fs::path below;
};

const Named kNamed[] = {
    {"CLAUDE_CONFIG_DIR", Agent::ClaudeCode, "projects"},
    {"CODEX_HOME", Agent::Codex, "sessions"},
    {"GEMINI_CLI_HOME", Agent::GeminiCli, fs::path(".gemini") / "tmp"},
    {"COPILOT_HOME", Agent::CopilotCli, "session-state"},
};

}  // namespace

TerminalRoots terminal_roots(const std::vector<std::pair<std::string, std::string>>& env) {
  TerminalRoots out;
  for (const auto& [name, value] : env) {
    const auto named = std::ranges::find(kNamed, std::string_view(name), &Named::variable);
    if (named == std::end(kNamed)) continue;
    std::string_view rest = value;
    while (true) {
      // For the last item comma is npos, so substr takes all that remains and the loop ends after
      // handling it.
      const size_t comma = rest.find(',');
      const std::string item(trimmed(rest.substr(0, comma)));
      if (!item.empty() && fs::path(item).is_absolute()) {
        out.roots.push_back(Root{named->agent, fs::path(item) / named->below, item});
        // Overwritten by each later item: CODEX_HOME="/a, ,rel,/b" gives the roots /a/sessions and
        // /b/sessions, and the account ends as /b.
        if (named->agent == Agent::Codex) out.codex_account = item;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

}  // namespace korvaled::usage
