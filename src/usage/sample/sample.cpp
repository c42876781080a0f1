/*
 * Converts the enumerations to their names and back through one table per enumeration, in which a
 * name's index is the enumerator's numeric value.
 */
#include "usage/sample/sample.h"

#include <array>

namespace usage {
namespace {

// Must follow the enum's declaration order: Codex has value 1, so "Codex" sits at index 1.
constexpr std::array<std::string_view, 4> kAgentNames = {"ClaudeCode", "Codex", "GeminiCli", "CopilotCli"};
constexpr std::array<std::string_view, 3> kKindNames = {"Call", "Compaction", "Side"};
constexpr std::array<std::string_view, 3> kStatusNames = {"Ok", "Error", "Aborted"};

template <typename E, size_t N>
std::optional<E> named(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    // Compares exactly, case included: "Ok" gives index 0, "ok" runs off the end and gives
    // nothing.
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace

// A number cast to Agent from outside the table, such as 4, makes at() throw std::out_of_range.
std::string_view name(Agent agent) { return kAgentNames.at(static_cast<size_t>(agent)); }
std::string_view name(CallKind kind) { return kKindNames.at(static_cast<size_t>(kind)); }
std::string_view name(CallStatus status) { return kStatusNames.at(static_cast<size_t>(status)); }

std::optional<Agent> agent_named(std::string_view n) { return named<Agent>(kAgentNames, n); }
std::optional<CallKind> call_kind_named(std::string_view n) { return named<CallKind>(kKindNames, n); }
std::optional<CallStatus> call_status_named(std::string_view n) { return named<CallStatus>(kStatusNames, n); }

}  // namespace usage
