/*
 * Builds the names that usage facts carry from layer keys, node numbers and program names.
 */
#include "korvaled/stats/names.h"

#include <fmt/format.h>

namespace korvaled::stats {

std::string layer_key_text(const host_wire::bridge::LayerKey& key) {
  return fmt::format("{}:{}@{}", key.workspace, key.canvas, key.layer);
}

// The prefix drops the layer when it is exactly "base": node 3 gives w:c:3 there, but w:c@Base:3
// on a layer "Base".
std::string terminal_peer_id(const host_wire::bridge::LayerKey& key, std::uint64_t node) {
  return fmt::format("{}:{}", host_wire::bridge::layer_prefix(key), node);
}

std::optional<usage::Agent> agent_of_program(std::string_view program) {
  // Matching is exact, including case.
  if (program == "claude_code") return usage::Agent::ClaudeCode;
  if (program == "codex") return usage::Agent::Codex;
  if (program == "gemini_cli") return usage::Agent::GeminiCli;
  if (program == "copilot_cli") return usage::Agent::CopilotCli;
  return std::nullopt;
}

}  // namespace korvaled::stats
