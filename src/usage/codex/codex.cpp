/*
 * Turns the lines of an agent's session log into usage records. CodexParser::line drops lines that
 * cannot matter, reads the rest in one pass and hands the payload to the step for its type.
 * Headers, turn contexts and settings only update the parser's state, which later call lines copy
 * into their samples, so lines must be fed in log order. Calls come from per-call records or from
 * running totals; after the first timed per-call record, totals make no more calls. The caller's
 * KeySet holds digests of what was already counted, and recent calls are kept so that later lines
 * can restate them.
 */
#include "usage/codex/codex.h"

#include <fmt/format.h>

#include <array>

#include <utility>

#include "usage/probe/probe.h"
#include "usage/sample/key_hash.h"
#include "usage/sample/pulled.h"
#include "usage/time/rfc3339.h"
#include "usage/words/words.h"

namespace usage::codex {

namespace {

using json::Kind;
using pulled::Value;
using pulled::member;
using pulled::num;

// Transcripts are untrusted: a line longer than any the agent writes is not
// parsed at all.
constexpr size_t kLongestLine = size_t{64} << 20;

bool is_object(Value v) { return pulled::is(v, Kind::Object); }

// One window of "rate_limits" ("primary" or "secondary").
std::optional<RateLimit> rate_limit(Value window, int64_t at_ms) {
  // The values come back in the order of these names, and the indexes below rely on it.
  static constexpr std::array<std::string_view, 4> kNames = {"used_percent", "resets_at", "resets_in_seconds",
                                                             "window_minutes"};
  const auto found = pulled::members(window, kNames);
  auto used = pulled::number(found[0]);
  if (!used) return std::nullopt;
  RateLimit out;
  out.agent = Agent::Codex;
  out.used_percent = *used;
  // Seconds times 1000 must stay an i64; past that the value means nothing.
  auto ms = [](int64_t seconds) -> std::optional<int64_t> {
    int64_t r = 0;
    if (__builtin_mul_overflow(seconds, int64_t{1000}, &r)) return std::nullopt;
    return r;
  };
  // An absolute reset time wins over a relative one, even when it is too large to convert; then no
  // reset time is set. With at_ms 1000000 and resets_in_seconds 60 the relative form gives
  // 1060000, and a sum that overflows is left out too.
  if (auto at = pulled::signed_integer(found[1])) {
    out.resets_at_ms = ms(*at);
  } else if (auto in = pulled::signed_integer(found[2])) {
    if (auto delta = ms(*in)) {
      int64_t r = 0;
      if (!__builtin_add_overflow(at_ms, *delta, &r)) out.resets_at_ms = r;
    }
  }
  out.window_minutes = num(found[3]);
  out.at_ms = at_ms;
  return out;
}

// Every line type and payload type that line() acts on, as the JSON string
// it must be written as, and the escape that could spell one otherwise: a
// line holding none of them yields nothing and changes nothing, and most
// lines (messages, reasoning, tool output) are passed over unparsed.
bool may_matter(std::string_view line) {
  static const probe::Needles kMarks{
      R"("session_meta")",     R"("turn_context")",     R"("token_usage_record")", R"("compacted")",
      R"("task_started")",     R"("task_complete")",    R"("thread_settings_applied")", R"("token_count")",
      R"("function_call")",    R"("custom_tool_call")", R"("tool_search_call")",   R"("web_search_call")",
      R"(\u)"};
  return kMarks.any(line);
}

}  // namespace

// Keys enter the counted set as this digest, so a lookup must hash the same text as the insert
// did.
uint64_t call_key(std::string_view key) { return key_hash(key); }

namespace {

// The members of a payload any step reads.
enum PayloadField : size_t {
  kType,
  kTurnId,
  kId,
  kParent,
  kCwd,
  kCliVersion,
  kContextWindow,
  kModel,
  kError,
  kThreadSettings,
  kInfo,
  kRateLimits,
  kResponseId,
  kUsage,
  kThreadUsage,
  kCompactionId,
  kPayloadFields
};
constexpr std::array<std::string_view, kPayloadFields> kPayloadNames = {
    "type",  "turn_id", "id",          "parent_thread_id", "cwd",         "cli_version",        "context_window",
    "model", "error",   "thread_settings", "info",          "rate_limits", "response_id",        "usage",
    "thread_token_usage", "compaction_response_id"};

}  // namespace

namespace {

// The counts of a usage object, found in one pass over it.
constexpr std::array<std::string_view, 5> kCountNames = {"cached_input_tokens", "cache_write_input_tokens",
                                                         "input_tokens", "output_tokens", "reasoning_output_tokens"};

// The counts of a usage object from its members named by kCountNames; none
// found (no object) gives zero.
CallUsage usage_of(const std::array<Value, kCountNames.size()>& found) {
  const uint64_t cached = num(found[0]);
  const uint64_t write = num(found[1]);
  const uint64_t input = num(found[2]);
  Tokens t;
  // The reported input is taken to include cached tokens and cache writes, so both come off to
  // leave the fresh part: 1000 input with 600 cached and 100 written gives 300. Each step stops at
  // zero because an unsigned difference below it would wrap. The full 1000 is returned beside the
  // counts.
  t.input = input > cached ? input - cached : 0;
  t.input = t.input > write ? t.input - write : 0;
  t.output = num(found[3]);
  t.cache_read = cached;
  t.cache_write = write;
  t.reasoning = num(found[4]);
  return {t, input};
}

CallUsage read_usage(Value usage) {
  if (!is_object(usage)) return {};
  return usage_of(pulled::members(usage, kCountNames));
}

// A payload member's value, passed over, or for the objects whose members
// the steps read, walked for them (`inner`): either way its bytes.
Value payload_member(json::Pull& p, size_t field, PayloadInner& inner) {
  static constexpr std::array<std::string_view, 1> kInfoNames = {"model_context_window"};
  // Inner values are picked up while the pass goes over the object, which saves a second walk. For
  // info only the window size is taken here; token_count looks up its counts later.
  switch (field) {
    case kInfo: return p.each_member(kInfoNames, [&](size_t) { inner.context_window = p.value(); });
    case kUsage: return p.each_member(kCountNames, [&](size_t i) { inner.usage[i] = p.value(); });
    case kThreadUsage: return p.each_member(kCountNames, [&](size_t i) { inner.thread_usage[i] = p.value(); });
    default: return p.value();
  }
}

}  // namespace

Tokens tokens(Value usage) { return read_usage(usage).counts; }

CallUsage call_usage(Value usage) { return read_usage(usage); }

std::vector<Record> CodexParser::line(std::string_view text, KeySet& counted) {
  std::vector<Record> out;
  line(text, counted, out);
  return out;
}

void CodexParser::line(std::string_view text, KeySet& counted, std::vector<Record>& out) {
  if (text.size() > kLongestLine || !may_matter(text)) return;
  // One pass over the line, reading into its payload; the line counts only
  // if it is good JSON whole.
  static constexpr std::array<std::string_view, 3> kRoot = {"type", "payload", "timestamp"};
  std::array<Value, 3> root{};
  static_assert(std::tuple_size_v<Payload> == kPayloadFields);
  Payload payload{};
  PayloadInner inner{};
  json::Pull p(text);
  // Index 1 is the payload. Its members are read before the line's type is looked at, so the order
  // of the keys on the line does not matter.
  p.each_member(kRoot, [&](size_t i) {
    root[i] = i == 1 ? p.each_member(kPayloadNames, [&](size_t j) { payload[j] = payload_member(p, j, inner); })
                     : p.value();
  });
  // Only locals have been filled so far, so a line refused here leaves the parser as it was.
  if (!p.end()) return;
  std::string type_scratch;
  const auto type = pulled::text_view(root[0], type_scratch);
  if (!type) return;
  std::optional<int64_t> at_ms;
  std::string stamp_scratch;
  // Without a time, per-call records and token counts are dropped, while the other steps still
  // run.
  if (auto stamp = pulled::text_view(root[2], stamp_scratch)) at_ms = time::parse_rfc3339_ms(*stamp);
  std::string payload_scratch;
  const auto payload_type = pulled::text_view(payload[kType], payload_scratch);

  if (*type == "session_meta") {
    session_header(payload);
  } else if (*type == "turn_context") {
    turn_context(payload);
  } else if (*type == "token_usage_record") {
    if (at_ms) per_call_record(payload, inner, *at_ms, counted, out);
  } else if (*type == "compacted") {
    compacted(payload, at_ms, out);
  } else if (*type == "event_msg" && payload_type) {
    if (*payload_type == "task_started") {
      if (auto id = pulled::text(payload[kTurnId])) start_turn(*id);
    } else if (*payload_type == "task_complete") {
      failed_turn(payload, out);
    } else if (*payload_type == "thread_settings_applied") {
      const Value settings = payload[kThreadSettings];
      if (is_object(settings)) {
        if (auto tier = pulled::text(settings, "service_tier")) service_tier = words::service_tier(*tier);
      }
    } else if (*payload_type == "token_count") {
      if (at_ms) running_total(payload, inner, *at_ms, counted, out);
    }
  } else if (*type == "response_item" && payload_type) {
    if (*payload_type == "function_call" || *payload_type == "custom_tool_call" ||
        *payload_type == "tool_search_call") {
      // Tool lines are only counted here; the next new per-call record takes the sums. Two
      // function calls and one web search before it give 3 tool calls and 1 search.
      tools += 1;
    } else if (*payload_type == "web_search_call") {
      tools += 1;
      searches += 1;
    }
  }
}

void CodexParser::session_header(const Payload& payload) {
  // The first header with an id names the log; a resumed session's later
  // headers may name another and must not move its calls.
  if (thread) return;
  // A header without an id leaves thread empty, so the next header is read in full and replaces
  // everything set here.
  thread = pulled::text(payload[kId]);
  // An empty parent id names no parent: the calls stay with the log itself.
  auto parent = pulled::text(payload[kParent]);
  // A child log's calls are booked to the parent's session, and fill_sample then names the log
  // itself as their source.
  session = parent && !parent->empty() ? parent : thread;
  project = pulled::text(payload[kCwd]);
  auto cli = pulled::text(payload[kCliVersion]);
  version = cli ? std::optional(words::version(*cli)) : std::nullopt;
  context_window = pulled::unsigned_integer(payload[kContextWindow]);
}

void CodexParser::turn_context(const Payload& payload) {
  auto turn_id = pulled::text(payload[kTurnId]);
  if (turn_id) start_turn(*turn_id);
  if (auto named = pulled::text(payload[kModel])) {
    // Kept per turn as well as for the log, so a record that names an earlier turn still gets that
    // turn's model. The name is copied into the map first, because the next line moves it away.
    if (turn_id) turn_models.insert_or_assign(std::move(*turn_id), *named);
    model = std::move(named);
  }
}

void CodexParser::start_turn(std::string_view turn_id) {
  // Both task_started and turn_context can announce a turn; the second must not clear the tool
  // calls counted since the first.
  if (turn && *turn == turn_id) return;
  turn = std::string(turn_id);
  tools = 0;
  searches = 0;
}

// Restates the turn's newest remembered call as failed, searching from the back. The copy keeps
// its key and absolute counts but carries zero tokens, so it brings the status without adding
// usage. A missing or null error, or a turn no longer among the recent calls, gives nothing.
void CodexParser::failed_turn(const Payload& payload, std::vector<Record>& out) const {
  auto turn_id = pulled::text(payload[kTurnId]);
  if (!turn_id || !payload[kError] || pulled::is(payload[kError], Kind::Null)) return;
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (it->turn == turn_id) {
      UsageSample copy = it->sample;
      copy.tokens = {};
      copy.detail.status = CallStatus::Error;
      out.emplace_back(std::move(copy));
      return;
    }
  }
}

void CodexParser::running_total(const Payload& payload, const Inner& inner, int64_t at_ms, KeySet& counted,
                                std::vector<Record>& out) {
  if (const Value info = payload[kInfo]; info && !pulled::is(info, Kind::Null)) {
    if (auto v = pulled::unsigned_integer(inner.context_window)) context_window = v;
    // Once per-call records supply the calls, counting totals as well would give the same calls
    // again under other keys. The window size and the rate limits are still taken.
    if (!records) {
      for (Record& r : token_count(info, at_ms, counted)) out.push_back(std::move(r));
    }
  }
  if (const Value limits = payload[kRateLimits]) {
    static constexpr std::array<std::string_view, 2> kWindows = {"primary", "secondary"};
    for (Value window : pulled::members(limits, kWindows)) {
      if (window) {
        if (auto reading = rate_limit(window, at_ms)) out.emplace_back(std::move(*reading));
      }
    }
  }
}

// Gives at most one call, with its vendor total when there is a running total, or else one gap.
// The running state moves on before the check for counted keys, so a call already counted still
// serves as the baseline for the next.
std::vector<Record> CodexParser::token_count(Value info, int64_t at_ms, KeySet& counted) {
  std::vector<Record> out;
  static constexpr std::array<std::string_view, 2> kNames = {"total_token_usage", "last_token_usage"};
  const auto found = pulled::members(info, kNames);
  const Value running = found[0];
  const uint64_t running_total_tokens = running ? num(running, "total_tokens") : 0;
  // Taken before total_usage is overwritten, as the growth is measured from the previous counts.
  Tokens baseline = total_usage;
  if (running) {
    if (total && *total == running_total_tokens) return out;  // a total already handled
    if (total && running_total_tokens < *total) {
      // The counts started again: the whole new total is this segment's.
      resets += 1;
      baseline = {};
      segment_start_ms = at_ms;
    }
    if (!total) segment_start_ms = at_ms;
    total = running_total_tokens;
    total_usage = tokens(running);
  }

  const Value last = found[1];
  CallUsage call;
  if (is_object(last) && (num(last, "input_tokens") > 0 || num(last, "output_tokens") > 0)) {
    call = call_usage(last);
  } else if (running) {
    // No per-call figures: the call is what the running counts grew by.
    call.counts = Tokens::since(total_usage, baseline);
    // The counts hold input without its cache parts, so these are added back to give the whole
    // input, as usage_of returns it.
    call.input_tokens = call.counts.input + call.counts.cache_read + call.counts.cache_write;
  }

  if (call.counts.input > 0 || call.counts.output > 0) {
    std::string key;
    if (running) {
      key = fmt::format("cx:t:{}:{}:{}", log_id(), resets, running_total_tokens);
      if (counted.contains(call_key(key))) return out;
    }
    // Taken now, because the key is moved into the sample below.
    const uint64_t digest = call_key(key);
    auto made = sample(at_ms, model, call, std::move(key), std::nullopt, 0);
    if (!made) return out;
    // Marked only once a sample exists, so a total that gave none is not held as counted.
    if (running) counted.insert(digest);
    remember(turn, std::nullopt, *made);
    out.emplace_back(std::move(*made));
    if (running) {
      VendorTotal vendor;
      // The key changes only with a reset, so all totals of one segment share it.
      vendor.key = fmt::format("vt:codex:{}:t:{}", log_id(), resets);
      vendor.agent = Agent::Codex;
      vendor.session = *session;
      vendor.run_start_ms = segment_start_ms;
      vendor.at_ms = at_ms;
      vendor.all = total_usage;
      out.emplace_back(std::move(vendor));
    }
    return out;
  }

  // Tokens the log reports only as a total that no call explains.
  const uint64_t unexplained = is_object(last) ? num(last, "total_tokens") : 0;
  if (running && session && unexplained > 0 && num(running, "input_tokens") == 0) {
    std::string key = fmt::format("gap:cx:{}:{}:{}", log_id(), resets, running_total_tokens);
    // A gap already reported under this key is not given again.
    if (counted.insert(call_key(key)).second) {
      Uncounted gap;
      gap.key = std::move(key);
      gap.agent = Agent::Codex;
      gap.session = *session;
      gap.at_ms = at_ms;
      gap.total_tokens = unexplained;
      out.emplace_back(std::move(gap));
    }
  }
  return out;
}

void CodexParser::per_call_record(const Payload& payload, const Inner& inner, int64_t at_ms, KeySet& counted,
                                  std::vector<Record>& out) {
  // Set before the record is checked, so even one without a response id or usage stops
  // running_total from making calls. The start time then stays fixed, as it is part of the vendor
  // total's key.
  if (!records) {
    records = true;
    records_start_ms = at_ms;
  }
  auto response = pulled::text(payload[kResponseId]);
  const Value usage_node = payload[kUsage];
  if (!response || !usage_node) return;
  auto turn_id = pulled::text(payload[kTurnId]);
  if (!turn_id) turn_id = turn;
  std::string key = "cx:r:" + *response;
  const uint64_t digest = call_key(key);
  // The key comes from the response id, so a record read again is no second call and leaves the
  // tool counters alone. Its thread total is still given below.
  if (!counted.contains(digest)) {
    std::optional<std::string> call_model = model;
    if (turn_id) {
      if (auto it = turn_models.find(*turn_id); it != turn_models.end()) call_model = it->second;
    }
    if (const CallUsage usage = usage_of(inner.usage); gives_sample(usage)) {
      // Made where it is kept: a sample is large, and every move of it costs.
      UsageSample& made = std::get<UsageSample>(out.emplace_back().value);
      fill_sample(made, at_ms, std::move(call_model), usage, std::move(key), tools, searches);
      counted.insert(digest);
      remember(turn_id, response, made);
    }
    // Cleared even when the usage gave no sample, so the counters cover only the lines since this
    // record.
    tools = 0;
    searches = 0;
  }
  const Value thread_usage = payload[kThreadUsage];
  if (thread_usage && thread && session) {
    VendorTotal vendor;
    vendor.key = fmt::format("vt:codex:{}:r:{}", *thread, records_start_ms);
    vendor.agent = Agent::Codex;
    vendor.session = *session;
    vendor.run_start_ms = records_start_ms;
    vendor.at_ms = at_ms;
    vendor.all = usage_of(inner.thread_usage).counts;
    out.emplace_back(std::move(vendor));
  }
}

// Restates the remembered call with this response id as a compaction, with zero tokens since its
// own were already given. Calls made from running totals carry no response id and cannot match.
// The Compaction record does not depend on finding the call, only on a time and a session.
void CodexParser::compacted(const Payload& payload, std::optional<int64_t> at_ms, std::vector<Record>& out) const {
  auto id = pulled::text(payload[kCompactionId]);
  if (!id) return;
  for (const RecentCall& call : recent) {
    if (call.response == id) {
      UsageSample copy = call.sample;
      copy.tokens = {};
      copy.detail.kind = CallKind::Compaction;
      out.emplace_back(std::move(copy));
      break;
    }
  }
  if (at_ms && session) {
    Compaction compaction;
    compaction.key = "cpt:cx:" + *id;
    compaction.agent = Agent::Codex;
    compaction.session = *session;
    compaction.at_ms = *at_ms;
    out.emplace_back(std::move(compaction));
  }
}

std::optional<UsageSample> CodexParser::sample(int64_t at_ms, std::optional<std::string> call_model,
                                               const CallUsage& usage, std::string key,
                                               std::optional<uint64_t> tool_calls, uint64_t web_searches) const {
  // Reasoning alone is no call: it is never part of a total.
  if (!gives_sample(usage)) return std::nullopt;
  UsageSample s;
  fill_sample(s, at_ms, std::move(call_model), usage, std::move(key), tool_calls, web_searches);
  return s;
}

// Copies what the parser holds at this moment, so the log's project, version, window and tier must
// be up to date before the call line is read. The session must be set, as it is read here without
// a check.
void CodexParser::fill_sample(UsageSample& s, int64_t at_ms, std::optional<std::string> call_model,
                              const CallUsage& usage, std::string key, std::optional<uint64_t> tool_calls,
                              uint64_t web_searches) const {
  s.agent = Agent::Codex;
  s.session = *session;
  s.model = std::move(call_model);
  s.at_ms = at_ms;
  s.project = project;
  s.tokens = usage.counts;
  CallDetail& d = s.detail;
  d.key = std::move(key);
  d.absolute = usage.counts;
  d.agent_version = version;
  if (thread && *thread != *session) d.source_session = thread;
  d.tool_calls = tool_calls;
  // The whole input, cached part included, unlike tokens.input.
  d.context_tokens = usage.input_tokens;
  d.context_window = context_window;
  d.service_tier = service_tier;
  d.web_search_requests = web_searches;
}

void CodexParser::remember(std::optional<std::string> turn_id, std::optional<std::string> response_id,
                           const UsageSample& call) {
  // Only the last kRecentCalls calls are kept, oldest in front, so failed_turn and compacted can
  // restate a call only while it is among them.
  if (recent.size() < kRecentCalls) {
    recent.push_back({std::move(turn_id), std::move(response_id), call});
    return;
  }
  // The oldest call's texts take the new one's: assigned, they keep their
  // room, where a new copy would allocate each again.
  RecentCall oldest = std::move(recent.front());
  recent.pop_front();
  oldest.turn = std::move(turn_id);
  oldest.response = std::move(response_id);
  oldest.sample = call;
  recent.push_back(std::move(oldest));
  while (recent.size() > kRecentCalls) recent.pop_front();
}

}  // namespace usage::codex
