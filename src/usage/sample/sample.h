#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "usage/sample/tokens.h"

// One model call as a transcript line shows it, and the small enumerations
// around it. Plain owned values: built on the scanning thread, handed to
// whichever thread keeps the meter.
namespace usage {

// Declaration order is the sort order (the meter sorts by it).
enum class Agent : uint8_t { ClaudeCode, Codex, GeminiCli, CopilotCli };

enum class CallKind : uint8_t { Call, Compaction, Side };

// Moves only forward: Ok to Error, anything to Aborted.
enum class CallStatus : uint8_t { Ok, Error, Aborted };

// The names saved parser state writes ("ClaudeCode", "Call", "Ok", ...).
// Fact lines use other words for agents; those belong to the fact records.
std::string_view name(Agent agent);
std::string_view name(CallKind kind);
std::string_view name(CallStatus status);
std::optional<Agent> agent_named(std::string_view name);
std::optional<CallKind> call_kind_named(std::string_view name);
std::optional<CallStatus> call_status_named(std::string_view name);

struct CallDetail {
  std::string key;  // equal for every sample of one call; empty: no identity, no call fact
  Tokens absolute;  // the call's full counts as known now, not a difference
  uint64_t cache_write_short = 0;
  uint64_t cache_write_long = 0;
  CallKind kind = CallKind::Call;
  CallStatus status = CallStatus::Ok;
  std::optional<std::string> agent_version;   // a words::version word
  std::optional<std::string> source_session;  // the session that made the call, when not `session`
  std::optional<uint64_t> tool_calls;
  std::optional<uint64_t> duration_ms;
  std::optional<uint64_t> context_tokens;
  std::optional<uint64_t> context_window;
  std::optional<std::string> stop_reason;    // a words::stop_reason word
  std::optional<std::string> speed;          // a words::speed word
  std::optional<std::string> service_tier;   // a words::service_tier word
  std::optional<std::string> inference_geo;  // a words::region word
  uint64_t web_search_requests = 0;
  uint64_t web_fetch_requests = 0;
  std::optional<uint64_t> cache_ttl_s;
  std::optional<uint64_t> vendor_credits_nano;

  friend bool operator==(const CallDetail&, const CallDetail&) = default;
};

struct UsageSample {
  Agent agent = Agent::ClaudeCode;
  std::string session;  // the session charged; a subagent's parent session
  std::optional<std::string> model;
  int64_t at_ms = 0;  // Unix milliseconds, UTC
  std::optional<std::string> project;
  std::optional<std::string> account;  // set by the scanner from the root, never by a parser
  // Newly counted with this sample: the samples of one call add up to it.
  Tokens tokens;
  CallDetail detail;

  friend bool operator==(const UsageSample&, const UsageSample&) = default;
};

}  // namespace usage

template <>
struct std::hash<usage::Agent> {
  size_t operator()(usage::Agent a) const noexcept { return std::hash<uint8_t>{}(static_cast<uint8_t>(a)); }
};
