#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "usage/sample/sample.h"
#include "usage/sample/tokens.h"

// What a parser makes of a transcript line. The payloads' field names are
// those of the matching fact members, so the host copies them across.
namespace usage {

// Usage per model, in the agent's order.
using ModelTokens = std::vector<std::pair<std::string, Tokens>>;

// The agent's own cost report for one run of the agent program. No fact.
struct SessionCost {
  Agent agent = Agent::ClaudeCode;
  std::string session;
  ModelTokens models;
  double cost_usd = 0;
  int64_t start_ms = 0;  // 0 when the report gives none; the meter keys runs by it
  int64_t end_ms = 0;    // start plus the reported duration

  friend bool operator==(const SessionCost&, const SessionCost&) = default;
};

// One reading of a rate-limit window. No fact.
struct RateLimit {
  Agent agent = Agent::ClaudeCode;
  std::optional<std::string> account;  // set by the scanner
  uint64_t window_minutes = 0;
  double used_percent = 0;  // 0 to 100
  std::optional<int64_t> resets_at_ms;
  int64_t at_ms = 0;

  friend bool operator==(const RateLimit&, const RateLimit&) = default;
};

struct Compaction {
  std::string key;  // "cpt:" + the agent's call prefix + its own id
  Agent agent = Agent::ClaudeCode;
  std::string session;
  int64_t at_ms = 0;
  std::optional<uint64_t> pre_tokens;
  std::optional<uint64_t> post_tokens;

  friend bool operator==(const Compaction&, const Compaction&) = default;
};

// The vendor's own running total for one run of a session.
struct VendorTotal {
  std::string key;
  Agent agent = Agent::ClaudeCode;
  std::string session;
  int64_t run_start_ms = 0;
  int64_t at_ms = 0;  // when read: the end of the run so far
  ModelTokens models;
  std::optional<Tokens> all;
  std::optional<double> cost_usd;
  bool has_unknown_model_cost = false;
  uint64_t web_search_requests = 0;
  std::optional<uint64_t> credits_nano;
  std::optional<double> premium_requests;

  friend bool operator==(const VendorTotal&, const VendorTotal&) = default;
};

// Usage an agent reports only as a running total, never per call.
struct Uncounted {
  std::string key;
  Agent agent = Agent::ClaudeCode;
  std::string session;
  int64_t at_ms = 0;
  uint64_t total_tokens = 0;

  friend bool operator==(const Uncounted&, const Uncounted&) = default;
};

struct Record {
  using Sample = UsageSample;
  using SessionCost = usage::SessionCost;
  using RateLimit = usage::RateLimit;
  using Compaction = usage::Compaction;
  using VendorTotal = usage::VendorTotal;
  using Uncounted = usage::Uncounted;

  std::variant<Sample, SessionCost, RateLimit, Compaction, VendorTotal, Uncounted> value;

  Record() = default;
  template <typename T>
    requires std::is_constructible_v<decltype(value), T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Record>)
  Record(T&& payload) : value(std::forward<T>(payload)) {}  // NOLINT: a payload is a record

  // The time a scanner compares with a file's floor: a vendor total's is the
  // end of its run, a session cost's its end.
  int64_t at_ms() const;

  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  template <typename T>
  T* get() {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const Record&, const Record&) = default;
};

}  // namespace usage
