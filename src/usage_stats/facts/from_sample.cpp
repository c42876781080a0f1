/*
 * Builds a Call from a usage sample. Identity, time, model, account and project come from the
 * sample itself, the counts from the absolute figures in its detail. Free words pass through the
 * normalisers in usage::words, enumerations through the two switches below, and the cache writes
 * are split by lifetime on the way.
 */
#include "usage/sample/sample.h"
#include "usage/words/words.h"
#include "usage_stats/facts/call.h"

namespace usage_stats::facts {

namespace {

// Keeps "not given" apart from "not recognised": an absent word stays absent, while a present one
// always goes to the normaliser, which for the speed "turbo" gives "other".
std::optional<std::string> normalised(const std::optional<std::string>& word,
                                      std::string (*normalise)(std::string_view)) {
  if (!word) return std::nullopt;
  return normalise(*word);
}

Status status_of(usage::CallStatus status) {
  switch (status) {
    case usage::CallStatus::Ok:
      return Status::Ok;
    case usage::CallStatus::Error:
      return Status::Error;
    case usage::CallStatus::Aborted:
      return Status::Aborted;
  }
  // Reached only by a value that is none of the enumerators, which then counts as Ok. The switch
  // has no default, so a compiler that warns about unhandled enumerators can name a new one.
  return Status::Ok;
}

Kind kind_of(usage::CallKind kind) {
  switch (kind) {
    case usage::CallKind::Call:
      return Kind::Call;
    case usage::CallKind::Compaction:
      return Kind::Compaction;
    case usage::CallKind::Side:
      return Kind::Side;
  }
  return Kind::Call;
}

}  // namespace

// An empty key is copied like any other; from_record filters out keyless samples before it calls
// this.
Call Call::from_sample(const usage::UsageSample& sample) {
  const usage::CallDetail& d = sample.detail;
  Call call;
  call.key = d.key;
  call.agent = sample.agent;
  call.agent_version = normalised(d.agent_version, &usage::words::version);
  call.session = sample.session;
  call.source_session = d.source_session;
  call.model = sample.model;
  call.at_ms = sample.at_ms;
  // These are the call's own figures. sample.tokens holds only what this sample added, so using it
  // here would give wrong counts.
  call.counts.input = d.absolute.input;
  call.counts.output = d.absolute.output;
  call.counts.cache_read = d.absolute.cache_read;
  call.counts.reasoning = d.absolute.reasoning;
  call.counts.cache_write_short = d.cache_write_short;
  call.counts.cache_write_long = d.cache_write_long;
  // Whatever of the cache writes the two known lifetimes leave; 0, not a
  // wrapped number, when they add up to more than the total. The sum is
  // taken so that it cannot overflow either.
  const uint64_t known =
      d.cache_write_short > UINT64_MAX - d.cache_write_long ? UINT64_MAX : d.cache_write_short + d.cache_write_long;
  // With 100 writes, 30 short and 50 long, 20 stay unknown; with 30 and 90 the result is 0. The
  // comparison has to guard the subtraction because the numbers are unsigned.
  call.counts.cache_write_unknown = d.absolute.cache_write > known ? d.absolute.cache_write - known : 0;
  call.tool_calls = d.tool_calls;
  call.duration_ms = d.duration_ms;
  call.context_tokens = d.context_tokens;
  call.context_window = d.context_window;
  call.stop_reason = normalised(d.stop_reason, &usage::words::stop_reason);
  call.status = status_of(d.status);
  call.kind = kind_of(d.kind);
  call.speed = normalised(d.speed, &usage::words::speed);
  call.service_tier = normalised(d.service_tier, &usage::words::service_tier);
  call.inference_geo = normalised(d.inference_geo, &usage::words::region);
  call.web_search_requests = d.web_search_requests;
  call.web_fetch_requests = d.web_fetch_requests;
  call.cache_ttl_s = d.cache_ttl_s;
  call.vendor_credits_nano = d.vendor_credits_nano;
  call.account = sample.account;
  call.cwd = sample.project;
  return call;
}

}  // namespace usage_stats::facts
