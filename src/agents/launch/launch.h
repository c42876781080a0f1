#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "agents/accounts/account_launch.h"
#include "agents/launch/bridge_sandbox.h"
#include "agents/launch/launch_error.h"
#include "agents/manifest/manifest.h"
#include "agents/roles/roles.h"
#include "model/agent.h"

// The one composer of an agent terminal's command: program, arguments,
// variables to set and remove, and the files to write before it starts.
// Pure: everything it needs of this computer arrives decided in the input.
//
//   auto launch = agents::launch::build_launch(manifests, input);
//   if (!launch) show(launch.error().text());
//
// The environment carries account keys and tokens: neither the input nor the
// result has a printer, and neither may reach a log line or a document.
namespace agents::launch {

struct LaunchInput {
  std::optional<std::filesystem::path> grok_home;
  std::optional<std::filesystem::path> gemini_home;  // the folder that holds ".gemini"
  // This terminal's own folder for files the launch writes; none on another machine.
  std::optional<std::filesystem::path> terminal_dir;
  model::node::AgentPreset preset;
  Account account;
  model::node::AgentLaunch options;
  std::vector<std::string> user_notify;  // the user's own Codex notify command
  std::optional<model::node::AgentSession> session;
  std::optional<std::string> account_id;
  std::optional<std::string> model;
  std::optional<roles::ResolvedRole> role;
  std::optional<std::string> cli;  // the korvale tool's path; none on another machine
  std::optional<BridgeSandbox> bridge;
  std::optional<std::uint16_t> hook_port;
  bool orchestrator = false;
  bool agent_shared = false;
  bool remote = false;
  bool codex_lifecycle_hooks = false;
  bool hooks_restricted = false;
  bool sandbox_left_to_codex = false;
};

struct LaunchFile {
  std::filesystem::path path;
  std::string contents;
  friend bool operator==(const LaunchFile&, const LaunchFile&) = default;
};

struct Launch {
  std::optional<std::string> program;  // none: the terminal's own login shell
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> env_remove;
  std::vector<LaunchFile> files;
  bool bridge_sandboxed = false;
  friend bool operator==(const Launch&, const Launch&) = default;
};

std::expected<Launch, LaunchError> build_launch(std::span<const manifest::Manifest> manifests,
                                                const LaunchInput& input);

// Every "{id}" in every element replaced by the session id.
std::vector<std::string> substitute(std::span<const std::string> templates, std::string_view id);

// A blocked subcommand as the first argument, or an argument the manifest
// reserves for Korvale; none when the user's arguments may pass.
std::optional<LaunchError> validate_user_args(const manifest::Manifest& manifest,
                                              std::span<const std::string> arguments);

}  // namespace agents::launch
