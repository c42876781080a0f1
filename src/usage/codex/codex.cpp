#include "usage/codex/codex.h"

#include <fmt/format.h>

#include <array>

#include <utility>

#include "usage/numbers/numbers.h"
#include "usage/probe/probe.h"
#include "usage/sample/key_hash.h"
#include "usage/sample/members.h"
#include "usage/time/rfc3339.h"
#include "usage/words/words.h"

namespace usage::codex {

namespace {

using json::Document;
using json::Kind;
using json::NodeId;

// Transcripts are untrusted: a line longer than any the agent writes is not
// parsed at all.
constexpr size_t kLongestLine = size_t{64} << 20;

bool is_object(const Document& doc, std::optional<NodeId> id) { return id && doc.node(*id).kind == Kind::Object; }

// A member that is present and not null ("any other value counts").
bool present_not_null(const Document& doc, NodeId object, std::string_view name) {
  auto m = member(doc, object, name);
  return m && doc.node(*m).kind != Kind::Null;
}

// One window of "rate_limits" ("primary" or "secondary").
std::optional<RateLimit> rate_limit(const Document& doc, NodeId window, int64_t at_ms) {
  auto used = number(doc, member(doc, window, "used_percent"));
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
  if (auto at = signed_integer(doc, member(doc, window, "resets_at"))) {
    out.resets_at_ms = ms(*at);
  } else if (auto in = signed_integer(doc, member(doc, window, "resets_in_seconds"))) {
    if (auto delta = ms(*in)) {
      int64_t r = 0;
      if (!__builtin_add_overflow(at_ms, *delta, &r)) out.resets_at_ms = r;
    }
  }
  out.window_minutes = num(doc, window, "window_minutes");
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

uint64_t call_key(std::string_view key) { return key_hash(key); }

namespace {

// The counts of a usage object, found in one pass over it.
constexpr std::array<std::string_view, 5> kCountNames = {"cached_input_tokens", "cache_write_input_tokens",
                                                         "input_tokens", "output_tokens", "reasoning_output_tokens"};

CallUsage read_usage(const Document& doc, NodeId usage) {
  if (doc.node(usage).kind != Kind::Object) return {};
  const auto found = members(doc, usage, kCountNames);
  const uint64_t cached = num(doc, found[0]);
  const uint64_t write = num(doc, found[1]);
  const uint64_t input = num(doc, found[2]);
  Tokens t;
  t.input = input > cached ? input - cached : 0;
  t.input = t.input > write ? t.input - write : 0;
  t.output = num(doc, found[3]);
  t.cache_read = cached;
  t.cache_write = write;
  t.reasoning = num(doc, found[4]);
  return {t, input};
}

}  // namespace

Tokens tokens(const Document& doc, NodeId usage) { return read_usage(doc, usage).counts; }

CallUsage call_usage(const Document& doc, NodeId usage) { return read_usage(doc, usage); }

std::vector<Record> CodexParser::line(std::string_view text, KeySet& counted) {
  std::vector<Record> out;
  line(text, counted, out);
  return out;
}

void CodexParser::line(std::string_view text, KeySet& counted, std::vector<Record>& out) {
  if (text.size() > kLongestLine || !may_matter(text)) return;
  auto parsed = Document::parse(text);
  if (!parsed) return;
  const Document& doc = *parsed;
  const NodeId root = doc.root();
  std::string type_scratch;
  const auto type = usage::text_view(doc, root, "type", type_scratch);
  if (!type) return;
  const Payload payload = member(doc, root, "payload");
  std::optional<int64_t> at_ms;
  std::string stamp_scratch;
  if (auto stamp = usage::text_view(doc, root, "timestamp", stamp_scratch)) at_ms = time::parse_rfc3339_ms(*stamp);
  std::string payload_scratch;
  std::optional<std::string_view> payload_type;
  if (payload) payload_type = usage::text_view(doc, *payload, "type", payload_scratch);

  if (*type == "session_meta") {
    session_header(doc, payload);
  } else if (*type == "turn_context") {
    turn_context(doc, payload);
  } else if (*type == "token_usage_record") {
    if (at_ms) per_call_record(doc, payload, *at_ms, counted, out);
  } else if (*type == "compacted") {
    compacted(doc, payload, at_ms, out);
  } else if (*type == "event_msg" && payload_type) {
    if (*payload_type == "task_started") {
      if (auto id = usage::text(doc, *payload, "turn_id")) start_turn(*id);
    } else if (*payload_type == "task_complete") {
      failed_turn(doc, payload, out);
    } else if (*payload_type == "thread_settings_applied") {
      auto settings = member(doc, *payload, "thread_settings");
      if (is_object(doc, settings)) {
        if (auto tier = usage::text(doc, *settings, "service_tier")) service_tier = words::service_tier(*tier);
      }
    } else if (*payload_type == "token_count") {
      if (at_ms) running_total(doc, payload, *at_ms, counted, out);
    }
  } else if (*type == "response_item" && payload_type) {
    if (*payload_type == "function_call" || *payload_type == "custom_tool_call" ||
        *payload_type == "tool_search_call") {
      tools += 1;
    } else if (*payload_type == "web_search_call") {
      tools += 1;
      searches += 1;
    }
  }
}

void CodexParser::session_header(const Document& doc, Payload payload) {
  // The first header with an id names the log; a resumed session's later
  // headers may name another and must not move its calls.
  if (thread) return;
  auto read = [&](std::string_view name) { return payload ? usage::text(doc, *payload, name) : std::nullopt; };
  thread = read("id");
  // An empty parent id names no parent: the calls stay with the log itself.
  auto parent = read("parent_thread_id");
  session = parent && !parent->empty() ? parent : thread;
  project = read("cwd");
  auto cli = read("cli_version");
  version = cli ? std::optional(words::version(*cli)) : std::nullopt;
  context_window.reset();
  if (payload) {
    if (auto window = member(doc, *payload, "context_window")) context_window = unsigned_integer(doc, *window);
  }
}

void CodexParser::turn_context(const Document& doc, Payload payload) {
  if (!payload) return;
  auto turn_id = usage::text(doc, *payload, "turn_id");
  if (turn_id) start_turn(*turn_id);
  if (auto named = usage::text(doc, *payload, "model")) {
    if (turn_id) turn_models[*turn_id] = *named;
    model = std::move(named);
  }
}

void CodexParser::start_turn(std::string_view turn_id) {
  if (turn && *turn == turn_id) return;
  turn = std::string(turn_id);
  tools = 0;
  searches = 0;
}

void CodexParser::failed_turn(const Document& doc, Payload payload, std::vector<Record>& out) const {
  if (!payload) return;
  auto turn_id = usage::text(doc, *payload, "turn_id");
  if (!turn_id || !present_not_null(doc, *payload, "error")) return;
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

void CodexParser::running_total(const Document& doc, Payload payload, int64_t at_ms, KeySet& counted,
                                std::vector<Record>& out) {
  if (!payload) return;
  if (auto info = member(doc, *payload, "info"); info && doc.node(*info).kind != Kind::Null) {
    if (auto window = member(doc, *info, "model_context_window")) {
      if (auto v = unsigned_integer(doc, *window)) context_window = v;
    }
    if (!records) {
      for (Record& r : token_count(doc, *info, at_ms, counted)) out.push_back(std::move(r));
    }
  }
  if (auto limits = member(doc, *payload, "rate_limits")) {
    for (std::string_view name : {"primary", "secondary"}) {
      if (auto window = member(doc, *limits, name)) {
        if (auto reading = rate_limit(doc, *window, at_ms)) out.emplace_back(std::move(*reading));
      }
    }
  }
}

std::vector<Record> CodexParser::token_count(const Document& doc, NodeId info, int64_t at_ms, KeySet& counted) {
  std::vector<Record> out;
  const std::optional<NodeId> running = member(doc, info, "total_token_usage");
  const uint64_t running_total_tokens = running ? num(doc, *running, "total_tokens") : 0;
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
    total_usage = tokens(doc, *running);
  }

  const std::optional<NodeId> last = member(doc, info, "last_token_usage");
  CallUsage call;
  if (is_object(doc, last) && (num(doc, *last, "input_tokens") > 0 || num(doc, *last, "output_tokens") > 0)) {
    call = call_usage(doc, *last);
  } else if (running) {
    // No per-call figures: the call is what the running counts grew by.
    call.counts = Tokens::since(total_usage, baseline);
    call.input_tokens = call.counts.input + call.counts.cache_read + call.counts.cache_write;
  }

  if (call.counts.input > 0 || call.counts.output > 0) {
    std::string key;
    if (running) {
      key = fmt::format("cx:t:{}:{}:{}", log_id(), resets, running_total_tokens);
      if (counted.contains(call_key(key))) return out;
    }
    const uint64_t digest = call_key(key);
    auto made = sample(at_ms, model, call, std::move(key), std::nullopt, 0);
    if (!made) return out;
    if (running) counted.insert(digest);
    remember(turn, std::nullopt, *made);
    out.emplace_back(std::move(*made));
    if (running) {
      VendorTotal vendor;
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
  const uint64_t unexplained = is_object(doc, last) ? num(doc, *last, "total_tokens") : 0;
  if (running && session && unexplained > 0 && num(doc, *running, "input_tokens") == 0) {
    std::string key = fmt::format("gap:cx:{}:{}:{}", log_id(), resets, running_total_tokens);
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

void CodexParser::per_call_record(const Document& doc, Payload payload, int64_t at_ms, KeySet& counted,
                                  std::vector<Record>& out) {
  if (!records) {
    records = true;
    records_start_ms = at_ms;
  }
  if (!payload) return;
  auto response = usage::text(doc, *payload, "response_id");
  auto usage_node = member(doc, *payload, "usage");
  if (!response || !usage_node) return;
  auto turn_id = usage::text(doc, *payload, "turn_id");
  if (!turn_id) turn_id = turn;
  std::string key = "cx:r:" + *response;
  const uint64_t digest = call_key(key);
  if (!counted.contains(digest)) {
    std::optional<std::string> call_model = model;
    if (turn_id) {
      if (auto it = turn_models.find(*turn_id); it != turn_models.end()) call_model = it->second;
    }
    auto made = sample(at_ms, std::move(call_model), call_usage(doc, *usage_node), std::move(key), tools, searches);
    if (made) {
      counted.insert(digest);
      remember(turn_id, response, *made);
      out.emplace_back(std::move(*made));
    }
    tools = 0;
    searches = 0;
  }
  auto thread_usage = member(doc, *payload, "thread_token_usage");
  if (thread_usage && thread && session) {
    VendorTotal vendor;
    vendor.key = fmt::format("vt:codex:{}:r:{}", *thread, records_start_ms);
    vendor.agent = Agent::Codex;
    vendor.session = *session;
    vendor.run_start_ms = records_start_ms;
    vendor.at_ms = at_ms;
    vendor.all = tokens(doc, *thread_usage);
    out.emplace_back(std::move(vendor));
  }
}

void CodexParser::compacted(const Document& doc, Payload payload, std::optional<int64_t> at_ms,
                            std::vector<Record>& out) const {
  if (!payload) return;
  auto id = usage::text(doc, *payload, "compaction_response_id");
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
  if (usage.counts.total() == 0 || !session) return std::nullopt;
  UsageSample s;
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
  d.context_tokens = usage.input_tokens;
  d.context_window = context_window;
  d.service_tier = service_tier;
  d.web_search_requests = web_searches;
  return s;
}

void CodexParser::remember(std::optional<std::string> turn_id, std::optional<std::string> response_id,
                           const UsageSample& call) {
  recent.push_back({std::move(turn_id), std::move(response_id), call});
  while (recent.size() > kRecentCalls) recent.pop_front();
}

}  // namespace usage::codex
