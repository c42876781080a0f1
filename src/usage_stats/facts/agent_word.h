#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.h"
#include "usage/sample/sample.h"

// The agent of a fact, travelling as its fact-line word ("claude-code",
// "codex", "gemini-cli", "copilot-cli"), never as `usage::Agent`'s own name:
// saved parser state writes those names, and the two must not mix.
namespace usage_stats::facts {

// A `usage::Agent` that reads and writes as its word. Converts both ways, so
// records hold it where they would hold the agent itself.
struct AgentWord {
  usage::Agent agent = usage::Agent::ClaudeCode;

  constexpr AgentWord() = default;
  constexpr AgentWord(usage::Agent a) : agent(a) {}  // NOLINT: a plain value of its own
  constexpr operator usage::Agent() const { return agent; }
};

// "claude-code", "codex", "gemini-cli" or "copilot-cli".
std::string_view agent_word(usage::Agent agent);
// The agent a word names; nothing for any other text (also the names of
// `usage::Agent` itself).
std::optional<usage::Agent> agent_from_word(std::string_view word);

}  // namespace usage_stats::facts

template <>
struct json::Codec<usage_stats::facts::AgentWord> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "an agent word"; }
  // Anything but the four words fails with "unknown agent <word>".
  static void read(json::Reader& r, json::NodeId id, usage_stats::facts::AgentWord& out);
  static void write(json::Writer& w, usage_stats::facts::AgentWord v) {
    w.string(usage_stats::facts::agent_word(v.agent));
  }
};
