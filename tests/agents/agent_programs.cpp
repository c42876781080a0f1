#include "agent_programs.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace agent_programs {

std::filesystem::path bin_folder() { return KORVALE_AGENT_PROGRAMS_DIR "/node_modules/.bin"; }

std::expected<std::filesystem::path, std::string> find(std::string_view name) {
  const auto program = bin_folder() / name;
  if (::access(program.c_str(), X_OK) == 0) return program;
  const std::filesystem::path root = KORVALE_AGENT_PROGRAMS_DIR;
  std::ifstream note(root / "unavailable");
  if (note) {
    std::ostringstream why;
    why << note.rdbuf();
    auto text = why.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return std::unexpected(std::string(name) + " is not installed: " + text);
  }
  return std::unexpected(std::string(name) + " is not installed in " + bin_folder().string() +
                         " (scripts/setup installs the pinned agent programs there)");
}

std::vector<std::pair<std::string, std::string>> quiet_environment() {
  return {
      // Claude Code: no updater, telemetry, error reports or feedback survey.
      {"DISABLE_AUTOUPDATER", "1"},
      {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
      {"DISABLE_TELEMETRY", "1"},
      {"DISABLE_ERROR_REPORTING", "1"},
      // Every program that would open a login page opens nothing.
      {"BROWSER", "/bin/true"},
      // No update notices from npm's own checks inside the programs.
      {"NO_UPDATE_NOTIFIER", "1"},
  };
}

}  // namespace agent_programs
