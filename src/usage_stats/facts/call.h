/*
 * Holds one model call as a plain value and maps it to JSON by name. The enums and the record each
 * have a Describe entry listing their words or fields, and the record's entry reaches Status,
 * Kind, AgentWord and Counts through the types of the members it points at. Optional members may
 * be missing from the text; the plain ones must be there for a read to succeed.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json.h"
#include "usage_stats/facts/agent_word.h"
#include "usage_stats/facts/counts.h"

namespace usage {
struct UsageSample;
}

// One model call of one agent, as its transcript reported it: the record of
// the "call" fact, and the text the desktop's store keeps per call key.
namespace usage_stats::facts {

enum class Status {
  Ok,
  Error,
  Aborted
};

// "adjustment" is made by the desktop's attribution only, never from a sample.
enum class Kind {
  Call,
  Compaction,
  Side,
  Adjustment
};

// The initial values serve calls built in code and do not fill gaps in text: a line without
// "web_fetch_requests" fails instead of reading 0, while one without "model" leaves that optional
// empty.
struct Call {
  std::string key;
  AgentWord agent;
  std::optional<std::string> agent_version;
  std::string session;
  std::optional<std::string> source_session;
  std::optional<std::string> model;
  int64_t at_ms = 0;
  Counts counts;
  std::optional<uint64_t> tool_calls;
  std::optional<uint64_t> duration_ms;
  std::optional<uint64_t> context_tokens;
  std::optional<uint64_t> context_window;
  std::optional<std::string> stop_reason;
  Status status = Status::Ok;
  Kind kind = Kind::Call;
  std::optional<std::string> speed;
  std::optional<std::string> service_tier;
  std::optional<std::string> inference_geo;
  uint64_t web_search_requests = 0;
  uint64_t web_fetch_requests = 0;
  std::optional<uint64_t> cache_ttl_s;
  std::optional<uint64_t> vendor_credits_nano;
  std::optional<std::string> account;
  std::optional<std::string> cwd;

  // The call of a sample; never fails. Callers skip samples with an empty
  // call key (they name no call).
  static Call from_sample(const usage::UsageSample& sample);

  // AgentWord declares no comparison of its own; its conversion to usage::Agent is what lets the
  // defaulted operator compare that member.
  friend bool operator==(const Call&, const Call&) = default;
};

}  // namespace usage_stats::facts

template <>
struct json::Describe<usage_stats::facts::Status> {
  using E = usage_stats::facts::Status;
  // The text holds these words, not the enumerators' numbers, so changing a word makes text
  // already written with the old one unreadable.
  static constexpr auto enumeration =
      json::enumeration<E>("Status", {{E::Ok, "ok"}, {E::Error, "error"}, {E::Aborted, "aborted"}}).only_strings();
};

template <>
struct json::Describe<usage_stats::facts::Kind> {
  using E = usage_stats::facts::Kind;
  static constexpr auto enumeration =
      json::enumeration<E>(
          "Kind", {{E::Call, "call"}, {E::Compaction, "compaction"}, {E::Side, "side"}, {E::Adjustment, "adjustment"}})
          .only_strings();
};

template <>
struct json::Describe<usage_stats::facts::Call> {
  using T = usage_stats::facts::Call;
  // Fields are written in the order listed here, which the line tests compare character by
  // character. A member added to Call but not here would still count in operator== yet be lost in
  // the text, so a round trip could come back unequal.
  static constexpr auto record = json::record<T>(
      "Call", json::field("key", &T::key), json::field("agent", &T::agent),
      json::field("agent_version", &T::agent_version), json::field("session", &T::session),
      json::field("source_session", &T::source_session), json::field("model", &T::model),
      json::field("at_ms", &T::at_ms), json::field("counts", &T::counts), json::field("tool_calls", &T::tool_calls),
      json::field("duration_ms", &T::duration_ms), json::field("context_tokens", &T::context_tokens),
      json::field("context_window", &T::context_window), json::field("stop_reason", &T::stop_reason),
      json::field("status", &T::status), json::field("kind", &T::kind), json::field("speed", &T::speed),
      json::field("service_tier", &T::service_tier), json::field("inference_geo", &T::inference_geo),
      json::field("web_search_requests", &T::web_search_requests),
      json::field("web_fetch_requests", &T::web_fetch_requests), json::field("cache_ttl_s", &T::cache_ttl_s),
      json::field("vendor_credits_nano", &T::vendor_credits_nano), json::field("account", &T::account),
      json::field("cwd", &T::cwd));
};
