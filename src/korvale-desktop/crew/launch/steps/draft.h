#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/account_launch.h"
#include "agents/codex_config/home.h"
#include "agents/launch/launch.h"
#include "agents/managed/limits.h"
#include "agents/roles/roles.h"
#include "korvale-desktop/crew/launch/codex_bridge/bridge_plan.h"
#include "korvale-desktop/crew/launch/command.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "layers/setup/config.h"
#include "model/node.h"
#include "model/workspace_document.h"
#include "sandbox/sandbox.h"

// One agent launch under way: what it is of, and what each step (steps.h)
// found for the steps after it. launch_for makes one, runs the steps on it
// in order and gives its command; the first refusal ends it.
namespace korvale_desktop::crew::launch {

struct LaunchDraft {
  // ---- what the launch is of
  const model::workspace::WorkspaceDocument& document;
  const model::StoredNode& node;
  std::string_view peer_id;
  const BridgeParts& parts;
  const LaunchContext& context;

  // ---- the agent and where it runs
  model::node::AgentPreset kind{model::node::preset::Shell{}};
  std::string label;  // what messages call it
  std::string name;   // its key among the manifests and policies
  std::optional<agents::roles::ResolvedRole> role;
  model::node::AgentLaunch options;
  // On another machine: a canvas kept there, or a node of an attached one.
  bool remote = false;
  agents::native::NativeLimits limits;
  // The project's layers configuration, read before the policies are asked.
  std::expected<layers::setup::LayerConfig, layers::LayerError> layers =
      std::unexpected(layers::LayerError::message("not read"));
  bool sandboxed = false;
  std::filesystem::path project;
  // The command-line tool, as the agent reaches it.
  std::optional<std::string> cli;
  manifests::Manifests manifests;
  const agents::manifest::Manifest* manifest = nullptr;
  agents::launch::Account account;

  // ---- Codex
  bool codex = false;
  std::optional<agents::launch::CodexHome> codex_home;
  std::optional<std::filesystem::path> codex_folder;
  std::string codex_config;
  std::vector<std::string> user_notify;

  // ---- the bridge and the hooks
  std::optional<sandbox::BridgeAccess> sandbox_bridge;
  std::optional<std::uint16_t> hook_port;
  bool lifecycle_hooks = false;
  std::optional<std::filesystem::path> hooks_offered_home;
  std::optional<LaunchNotice> notice;
  std::optional<BridgePlan> plan;
  bool sandbox_left_to_codex = false;
  std::vector<std::uint16_t> open_ports;

  // ---- the command
  std::optional<model::node::AgentSession> session;
  std::optional<std::filesystem::path> grok_home;
  std::optional<std::filesystem::path> gemini_home;
  std::optional<std::filesystem::path> terminal_dir;
  std::optional<agents::launch::Launch> built;
  AgentCommand command;

  // "<label> can't start: <reason>".
  std::unexpected<LaunchError> refuse(std::string_view reason) const;
  // "<label> can't start in its sandbox: <reason>".
  std::unexpected<LaunchError> sandbox_refusal(std::string_view reason) const;
};

}  // namespace korvale_desktop::crew::launch
