#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agents/codex_config/home.h"
#include "agents/manifest/manifest.h"
#include "korvale-desktop/crew/launch/command.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "model/workspace_document.h"

// Whether Codex's own sandbox on Linux may be let in to Korvale's bridge for
// one launch, and with which values. It never refuses a launch: without a
// plan the agent starts without the bridge inside its sandbox, and a reason
// the user can act on becomes the launch's notice.
namespace korvale_desktop::crew::launch {

struct BridgePlan {
  std::string socket;   // this canvas layer's bridge endpoint
  std::string token;    // the host service's token file, denied to the agent
  std::string address;  // the bridge's own loopback address
};

struct BridgePlanInput {
  const agents::manifest::Manifest& manifest;
  // Where its program is looked up, and its version.
  const ProgramLookup& programs;
  bool remote = false;
  bool in_container = false;
  std::string_view user_config;  // the terminal's Codex config.toml text
  const model::workspace::WorkspaceDocument& document;
  const agents::launch::CodexHome& codex_home;
  std::optional<std::string> codex_home_folder;
  const BridgeParts& parts;
  std::optional<std::filesystem::path> state_root;
  std::filesystem::path etc_codex = "/etc/codex";  // tests point it elsewhere
  std::filesystem::path proc_sys = "/proc/sys";    // the user-namespace settings
  // Asks git at most once a launch for the project's main checkout; the
  // launch asks again for its own check and gets the same answer.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> main_root = main_worktree_root;
};

inline constexpr std::string_view kWithheld = "Korvale's bridge isn't offered to Codex here: ";
inline constexpr std::chrono::seconds kBwrapProbeLimit{2};

std::optional<BridgePlan> bridge_plan(const BridgePlanInput& input, std::optional<LaunchNotice>& notice);

}  // namespace korvale_desktop::crew::launch
