/*
 * Turns agents into words and back by scanning one table, so both directions agree; the JSON
 * reader goes through the same lookup and refuses text it does not find there.
 */
#include "usage_stats/facts/agent_word.h"

#include <array>
#include <utility>

namespace usage_stats::facts {

namespace {

constexpr std::array<std::pair<usage::Agent, std::string_view>, 4> kWords{{
    {usage::Agent::ClaudeCode, "claude-code"},
    {usage::Agent::Codex, "codex"},
    {usage::Agent::GeminiCli, "gemini-cli"},
    {usage::Agent::CopilotCli, "copilot-cli"},
}};

}  // namespace

std::string_view agent_word(usage::Agent agent) {
  for (const auto& [a, word] : kWords) {
    if (a == agent) return word;
  }
  return "claude-code";  // every value is listed above
}

std::optional<usage::Agent> agent_from_word(std::string_view word) {
  // The match is exact, case included: "codex" gives an agent, "Codex" gives nothing.
  for (const auto& [a, w] : kWords) {
    if (w == word) return a;
  }
  return std::nullopt;
}

}  // namespace usage_stats::facts

void json::Codec<usage_stats::facts::AgentWord>::read(json::Reader& r, json::NodeId id,
                                                      usage_stats::facts::AgentWord& out) {
  if (r.node(id).kind != json::Kind::String) r.invalid_type(id, expecting());
  const std::string_view word = r.text(id);
  const auto agent = usage_stats::facts::agent_from_word(word);
  // fail must not return: agent is empty here and the next line dereferences it.
  if (!agent) r.fail(id, "unknown agent " + std::string(word));
  out.agent = *agent;
}
