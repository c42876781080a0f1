/*
 * Describes the sample types to the JSON library as compile-time tables, which json::write and
 * json::read pick by type. The descriptions nest: a UsageSample holds Tokens and a CallDetail,
 * which in turn holds Tokens again and two enumerations. The strings are the stored format, so
 * renaming a member makes state saved under the old name unreadable.
 */
#pragma once

#include "platform/json/json.h"
#include "usage/sample/sample.h"
#include "usage/sample/tokens.h"

// The saved form of samples, for parser state the host keeps between runs:
// objects with the field names, in declaration order; enumerations by
// their names; an absent optional as null. Reading is strict: a member
// missing or given twice refuses the whole state.
template <>
struct json::Describe<usage::Agent> {
  using A = usage::Agent;
  // The words repeat the table in sample.cpp that name() and agent_named() use. Nothing ties the
  // two together, so a changed name has to be changed in both.
  static constexpr auto enumeration = json::enumeration<A>(
      "Agent", {{A::ClaudeCode, "ClaudeCode"}, {A::Codex, "Codex"}, {A::GeminiCli, "GeminiCli"},
                {A::CopilotCli, "CopilotCli"}});
};

template <>
struct json::Describe<usage::CallKind> {
  using K = usage::CallKind;
  static constexpr auto enumeration =
      json::enumeration<K>("CallKind", {{K::Call, "Call"}, {K::Compaction, "Compaction"}, {K::Side, "Side"}});
};

template <>
struct json::Describe<usage::CallStatus> {
  using S = usage::CallStatus;
  // Stored as words, the statuses do not depend on their numeric values: Aborted is saved as
  // "Aborted", not as 2.
  static constexpr auto enumeration =
      json::enumeration<S>("CallStatus", {{S::Ok, "Ok"}, {S::Error, "Error"}, {S::Aborted, "Aborted"}});
};

template <>
struct json::Describe<usage::Tokens> {
  using T = usage::Tokens;
  // total() is computed from these counts and so is not stored.
  static constexpr auto record = json::record<T>(
      "Tokens", json::field("input", &T::input), json::field("output", &T::output),
      json::field("cache_read", &T::cache_read), json::field("cache_write", &T::cache_write),
      json::field("reasoning", &T::reasoning));
};

template <>
struct json::Describe<usage::CallDetail> {
  using T = usage::CallDetail;
  // Lists each field of CallDetail. One left out would come back as its default, and a sample read
  // back would no longer equal the one written.
  static constexpr auto record = json::record<T>(
      "CallDetail", json::field("key", &T::key), json::field("absolute", &T::absolute),
      json::field("cache_write_short", &T::cache_write_short), json::field("cache_write_long", &T::cache_write_long),
      json::field("kind", &T::kind), json::field("status", &T::status),
      json::field("agent_version", &T::agent_version), json::field("source_session", &T::source_session),
      json::field("tool_calls", &T::tool_calls), json::field("duration_ms", &T::duration_ms),
      json::field("context_tokens", &T::context_tokens), json::field("context_window", &T::context_window),
      json::field("stop_reason", &T::stop_reason), json::field("speed", &T::speed),
      json::field("service_tier", &T::service_tier), json::field("inference_geo", &T::inference_geo),
      json::field("web_search_requests", &T::web_search_requests),
      json::field("web_fetch_requests", &T::web_fetch_requests), json::field("cache_ttl_s", &T::cache_ttl_s),
      json::field("vendor_credits_nano", &T::vendor_credits_nano));
};

template <>
struct json::Describe<usage::UsageSample> {
  using T = usage::UsageSample;
  // Both counts are kept because they differ in meaning: tokens is what this sample added,
  // detail.absolute the call's full counts so far.
  static constexpr auto record = json::record<T>(
      "UsageSample", json::field("agent", &T::agent), json::field("session", &T::session),
      json::field("model", &T::model), json::field("at_ms", &T::at_ms), json::field("project", &T::project),
      json::field("account", &T::account), json::field("tokens", &T::tokens), json::field("detail", &T::detail));
};
