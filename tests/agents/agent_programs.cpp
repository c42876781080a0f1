#include "agent_programs.h"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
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
      // Copilot CLI: no self-update (COPILOT_OFFLINE, set for the stand-in,
      // also keeps it from GitHub).
      {"COPILOT_AUTO_UPDATE", "false"},
      // Gemini CLI takes a CI job's variables for a headless run and asks
      // for a prompt on stdin instead of drawing its screen: the tests' own
      // CI must not turn the terminal of a node into one.
      {"CI", ""},
      {"GITHUB_ACTIONS", ""},
  };
}

namespace {

// The key every program gets; the stand-in takes any.
constexpr const char* kKey = "sk-ant-standin-0123456789abcdefghij";
constexpr const char* kModel = "gpt-5.5";

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string toml_string(const std::string& s) { return nlohmann::json(s).dump(); }

}  // namespace

std::expected<std::map<std::string, std::string>, std::string> prepare_home(std::string_view program,
                                                                           const std::filesystem::path& home,
                                                                           const std::filesystem::path& project,
                                                                           const std::string& base_url) {
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : quiet_environment()) env[name] = value;
  const std::string folder = project.string();
  if (program == "claude") {
    // Onboarding (whose first step checks the maker's own service when a
    // key is set), the folder trust question and the key question answered.
    const std::string key = kKey;
    nlohmann::json config = {
        {"hasCompletedOnboarding", true},
        {"theme", "dark"},
        {"customApiKeyResponses", {{"approved", {key.substr(key.size() - 20)}}, {"rejected", nlohmann::json::array()}}},
        {"projects", {{folder, {{"hasTrustDialogAccepted", true}}}}}};
    write(home / ".claude.json", config.dump(2));
    env["ANTHROPIC_BASE_URL"] = base_url;
    env["ANTHROPIC_API_KEY"] = key;
    return env;
  }
  if (program == "codex") {
    write(home / ".codex" / "config.toml",
          "model = \"" + std::string(kModel) + "\"\n"
          "model_provider = \"standin\"\n"
          "check_for_update_on_startup = false\n\n"
          // Without these it looks up chatgpt.com (analytics) and
          // api.github.com (its curated plugins) at every start.
          "[analytics]\nenabled = false\n\n"
          "[features]\nplugins = false\n\n"
          "[model_providers.standin]\n"
          "name = \"Stand-in\"\n"
          "base_url = " + toml_string(base_url + "/v1") + "\n"
          "env_key = \"STANDIN_API_KEY\"\n"
          "wire_api = \"responses\"\n\n"
          "[projects." + toml_string(folder) + "]\n"
          "trust_level = \"trusted\"\n\n"
          "[notice.model_migrations]\n"
          "\"" + std::string(kModel) + "\" = \"gpt-6-sol\"\n");
    env["CODEX_HOME"] = (home / ".codex").string();
    env["STANDIN_API_KEY"] = kKey;
    return env;
  }
  if (program == "gemini") {
    nlohmann::json settings = {{"security", {{"auth", {{"selectedType", "gemini-api-key"}}}}},
                               {"general", {{"disableAutoUpdate", true}, {"disableUpdateNag", true}}},
                               {"privacy", {{"usageStatisticsEnabled", false}}}};
    write(home / ".gemini" / "settings.json", settings.dump(2));
    env["GOOGLE_GEMINI_BASE_URL"] = base_url;
    env["GEMINI_API_KEY"] = kKey;
    env["GEMINI_CLI_TRUST_WORKSPACE"] = "true";
    return env;
  }
  if (program == "copilot") {
    write(home / ".copilot" / "config.json", nlohmann::json({{"trustedFolders", {folder}}}).dump(2));
    env["COPILOT_PROVIDER_BASE_URL"] = base_url + "/v1";
    env["COPILOT_PROVIDER_TYPE"] = "openai";
    env["COPILOT_PROVIDER_WIRE_API"] = "responses";
    env["COPILOT_PROVIDER_API_KEY"] = kKey;
    env["COPILOT_MODEL"] = kModel;
    env["COPILOT_OFFLINE"] = "true";
    return env;
  }
  return std::unexpected("no such agent program: " + std::string(program));
}

}  // namespace agent_programs
