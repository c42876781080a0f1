#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "model/agent.h"
#include "platform/json/tree.h"

// The managed settings an administrator put on this computer for Claude
// Code ("/etc/claude-code") and Codex ("/etc/codex"), and whether they allow
// what a terminal node asks: skipped permission prompts, a read-only launch.
//
//   const auto limits = agents::native::read();
//   if (auto refusal = agents::native::check(preset, node.launch, limits)) fail("{} can't start: {}", label, *refusal);
//
// A managed file that exists but cannot be read or parsed keeps its limits
// unknown, not lifted: launches that skip permissions or run read-only are
// then refused with the file's name until it is mended.
namespace agents::native {

struct NativeLimits {
  std::optional<std::filesystem::path> claude_file;  // the file behind the Claude Code limit reported
  std::optional<std::vector<std::string>> allowed_approval_policies;  // none: no limit
  std::optional<std::vector<std::string>> allowed_sandbox_modes;      // none: no limit
  std::optional<std::filesystem::path> codex_file;  // named in Codex messages
  bool bypass_disabled = false;
  bool hooks_restricted = false;
  // The first managed file of each agent that exists but could not be read
  // or parsed (or a drop-in folder that could not be listed).
  std::optional<std::filesystem::path> claude_unreadable;
  std::optional<std::filesystem::path> codex_unreadable;
  friend bool operator==(const NativeLimits&, const NativeLimits&) = default;
};

struct ClaudeLimits {
  bool bypass_disabled = false;
  bool hooks_restricted = false;
};

struct CodexLimits {
  std::optional<std::vector<std::string>> allowed_approval_policies;
  std::optional<std::vector<std::string>> allowed_sandbox_modes;
};

// This computer's limits, from "/etc/claude-code" and "/etc/codex".
NativeLimits read();
NativeLimits read_from(const std::filesystem::path& claude_folder, const std::filesystem::path& codex_folder);

// The texts merged in order; a text that is no JSON object is passed over.
ClaudeLimits claude_limits(std::span<const std::string> texts);

// From "requirements.toml" and "managed_config.toml" (absent or unparsable: no keys).
CodexLimits codex_limits(const std::optional<std::string>& requirements, const std::optional<std::string>& config);

// The string elements of an array, or none when the value is absent or no array.
std::optional<std::vector<std::string>> strings(const toml::node* value);

// Arrays gain the source's elements not yet present, objects merge member
// by member, anything else is replaced.
void merge(json::Tree& target, const json::Tree& source);

// None when the launch may go ahead, else the reason it may not.
std::optional<std::string> check(const model::node::AgentPreset& preset, const model::node::AgentLaunch& options,
                                 const NativeLimits& limits);

}  // namespace agents::native
