/*
 * Narrows free text to known words. Four of the functions look the word up in a fixed list through
 * one shared helper, while the version is checked byte by byte because its values are open-ended.
 * Both ways return a copy of the accepted input or "other".
 */
#include "usage/words/words.h"

#include <algorithm>
#include <array>

namespace usage::words {
namespace {

template <size_t N>
std::string one_of(const std::array<std::string_view, N>& accepted, std::string_view word) {
  if (std::find(accepted.begin(), accepted.end(), word) != accepted.end()) return std::string(word);
  return "other";
}

// The size must match the number of entries: a larger one would add empty views at the end, and
// the empty text would then be accepted.
constexpr std::array<std::string_view, 12> kStopReasons = {
    "stop",       "length",        "refusal",       "end_turn",       "tool_use",       "max_tokens",
    "pause_turn", "tool_calls",    "stop_sequence", "function_call",  "content_filter", "model_context_window_exceeded"};
constexpr std::array<std::string_view, 8> kServiceTiers = {"auto",  "flex",    "fast",     "batch",
                                                           "scale", "default", "standard", "priority"};
constexpr std::array<std::string_view, 2> kSpeeds = {"fast", "standard"};
// The empty entry is deliberate: it lets an empty region through unchanged instead of becoming
// "other".
constexpr std::array<std::string_view, 9> kRegions = {"us", "eu", "jp", "au", "uk", "ca", "global", "not_available", ""};

}  // namespace

std::string stop_reason(std::string_view word) { return one_of(kStopReasons, word); }
std::string service_tier(std::string_view word) { return one_of(kServiceTiers, word); }
std::string speed(std::string_view word) { return one_of(kSpeeds, word); }
std::string region(std::string_view word) { return one_of(kRegions, word); }

std::string version(std::string_view word) {
  // The empty test comes before word[0] is read.
  if (word.empty() || word.size() > 32 || word[0] < '0' || word[0] > '9') return "other";
  for (char c : word) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '+';
    if (!ok) return "other";
  }
  return std::string(word);
}

}  // namespace usage::words
