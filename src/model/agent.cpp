/*
 * Gives a preset its tag and its shown name by using the variant's index as the row of one
 * constant table, and hands out the fixed list of presets on offer.
 */
#include "model/agent.h"

#include <array>

namespace model::node {
namespace {

struct Names {
  std::string_view key;
  std::string_view label;
};

// By the variant's declaration order.
constexpr std::array<Names, 9> kNames{{{"shell", "Shell"},
                                       {"codex", "Codex"},
                                       {"claude_code", "Claude Code"},
                                       {"open_code", "OpenCode"},
                                       {"grok", "Grok"},
                                       {"antigravity", "Antigravity"},
                                       {"copilot_cli", "Copilot CLI"},
                                       {"gemini_cli", "Gemini CLI"},
                                       {"custom", "Custom command"}}};

}  // namespace

// Needs one table row for each alternative, in the same order: ClaudeCode has index 2 and so reads
// "claude_code".
std::string_view AgentPreset::key() const { return kNames[index()].key; }

std::string_view AgentPreset::label() const { return kNames[index()].label; }

std::span<const AgentPreset> AgentPreset::built_in() {
  // Static, so the returned span outlives the call. Positions here are not variant indexes: Codex
  // stands at 2 but has index 1.
  static const std::array<AgentPreset, 8> kBuiltIn{preset::Shell{},      preset::ClaudeCode{}, preset::Codex{},
                                                   preset::OpenCode{},   preset::Grok{},       preset::Antigravity{},
                                                   preset::CopilotCli{}, preset::GeminiCli{}};
  return kBuiltIn;
}

}  // namespace model::node
