/*
 * Turns transcript lines into usage records, keeping state between lines so that a call reported
 * over several lines is not counted again with each. A substring probe drops most lines before
 * parsing; the others are parsed and sent on by type. Assistant lines raise the state of their
 * call and give a sample with the growth in tokens. A user line that opens with the interruption
 * marker sends the session's last sample again as aborted, and an api-request line gives no record
 * but leaves a start time for later durations. Lines must therefore come in transcript order.
 */
#include "usage/claude/parser.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "platform/text/utf8.h"
#include "usage/probe/probe.h"
#include "usage/sample/key_hash.h"
#include "usage/time/rfc3339.h"
#include "usage/words/words.h"

namespace usage::claude {
namespace {

// The markers of the lines that can matter, by bit: a usage object (two
// spellings), a cost state, a compaction boundary, an API request, a user.
const probe::Needles& markers() {
  // The position here is the bit number that wanted tests, from 0 for the first usage spelling to
  // 5 for the user, so a change of order means changing its masks.
  static const probe::Needles kMarkers{R"("usage":{)",      R"("usage": {)",         R"("cost-state")",
                                       R"("compact_boundary")", R"("type":"api-request")", R"("user")"};
  return kMarkers;
}

// Decides from plain substring searches whether a line can matter, before
// any JSON is read: most transcript lines are text and tool output.
bool wanted(std::string_view text) {
  const uint64_t found = markers().found(text);
  const bool usage = (found & 0b11) != 0;
  bool want = false;
  // Past kMaxProbedLine a cost or compaction marker no longer counts, and the line needs one of
  // the other reasons to be wanted.
  if (text.size() <= kMaxProbedLine && (found & 0b1100) != 0) {
    want = true;
  } else {
    want = usage || (found & 0b10000) != 0;
  }
  // The extra search runs just for lines with the user marker that nothing else made wanted. A hit
  // deep in the text costs a parse and no more, since read looks at the first block.
  if (!want && (found & 0b100000) != 0 && text.find(kInterruptionMarker) != std::string_view::npos) want = true;
  return want;
}

Tokens tokens_of(const Usage& u) {
  return {u.input_tokens, u.output_tokens, u.cache_read_input_tokens, u.cache_creation_input_tokens,
          u.output_tokens_details ? u.output_tokens_details->thinking_tokens : 0};
}

std::optional<std::string> normalised(const std::optional<std::string_view>& word,
                                      std::string (*normalise)(std::string_view)) {
  if (!word) return std::nullopt;
  return normalise(*word);
}

// "cc:<first>:<second>", built in one allocation (a key per usage line).
std::string key_of(std::string_view first, std::string_view second) {
  std::string key;
  // The 4 is "cc:" and the colon between: m1 and r2 give cc:m1:r2, 8 bytes.
  key.reserve(4 + first.size() + second.size());
  key.append("cc:").append(first).push_back(':');
  key.append(second);
  return key;
}

}  // namespace

std::string call_key_text(const Line& line) {
  // Later versions stopped writing "requestId"; their "requestRef" names the
  // same request, and a line that has both keeps the key it always had.
  const std::optional<std::string_view>& request = line.requestId ? line.requestId : line.requestRef;
  // A call needs both a message id and a request name; a line that lacks either is keyed by its
  // session and uuid instead.
  if (line.message && line.message->id && request) return key_of(*line.message->id, *request);
  return line_key_text(line);
}

std::string line_key_text(const Line& line) {
  return key_of(line.sessionId.value_or(std::string_view()), line.uuid.value_or(std::string_view()));
}

std::vector<Record> ClaudeParser::line(std::string_view raw) {
  std::vector<Record> out;
  line(raw, out);
  return out;
}

void ClaudeParser::line(std::string_view raw, std::vector<Record>& out) {
  // The probe looks for ASCII markers only, and repairing broken UTF-8
  // never touches ASCII bytes, so the repair waits for lines that matter.
  if (raw.size() > kMaxLineBytes || !wanted(raw)) return;
  if (!text::is_valid_utf8(raw)) {
    // The repaired text is a temporary that lives until read returns, and the Line holds views
    // into it, so nothing kept longer may hold such a view.
    read(text::lossy_utf8(raw), out);
  } else {
    read(raw, out);
  }
}

// For text the caller knows to be valid UTF-8: the check and repair are left out, the size limit
// and the probe are not.
void ClaudeParser::valid_line(std::string_view text, std::vector<Record>& out) {
  if (text.size() > kMaxLineBytes || !wanted(text)) return;
  read(text, out);
}

void ClaudeParser::read(std::string_view text, std::vector<Record>& out) {
  auto line = read_line(text);
  if (!line || !line->type) return;
  const std::string_view type = *line->type;
  if (type == "assistant") {
    assistant(*line, out);
  } else if (type == "user") {
    // A message whose content is a plain string arrives as one text block, so both shapes pass
    // through this test.
    if (line->message && !line->message->content.empty() && line->message->content[0].type == "text" &&
        line->message->content[0].interrupted) {
      if (auto r = interrupted(*line)) out.push_back(std::move(*r));
    }
  } else if (type == "system") {
    if (line->subtype == "compact_boundary") {
      if (auto r = compaction(*line)) out.push_back(std::move(*r));
    }
  } else if (type == "cost-state") {
    for (Record& r : cost_state(*line)) out.push_back(std::move(r));
  } else if (type == "api-request") {
    // Has to run before the assistant lines that name this request, or they get no duration.
    request(*line);
  }
}

void ClaudeParser::assistant(const Line& line, std::vector<Record>& out) {
  if (!line.message || !line.message->usage || !line.sessionId || !line.timestamp) return;
  const auto at_ms = time::parse_rfc3339_ms(*line.timestamp);
  if (!at_ms) return;
  const Message& message = *line.message;
  const Usage& usage = *message.usage;

  const Tokens tokens = tokens_of(usage);
  uint64_t short_write = usage.cache_creation_input_tokens;
  uint64_t long_write = 0;
  // A split that is missing or sums to 0 leaves the whole count as a short write: 100 tokens with
  // 0 and 0 stay 100 short, while 40 and 60 give 40 short and 60 long.
  if (usage.cache_creation &&
      usage.cache_creation->ephemeral_5m_input_tokens + usage.cache_creation->ephemeral_1h_input_tokens != 0) {
    short_write = usage.cache_creation->ephemeral_5m_input_tokens;
    long_write = usage.cache_creation->ephemeral_1h_input_tokens;
  }
  const bool error_line = line.isApiErrorMessage || message.model == kSyntheticModel;

  std::string key = call_key_text(line);
  // Before calls were keyed by their request reference, each line of such a
  // call was a call of its own. A line counted that way (in a state saved
  // then) is folded into its call without being counted again.
  std::optional<CallState> counted_alone;
  if (!line.requestId) {
    if (const std::string alone = line_key_text(line); key != alone) {
      const uint64_t alone_digest = key_hash(alone);
      auto it = calls.find(alone_digest);
      // A state made by this parser under the line's own key is no such leftover, hence made_here.
      // It is copied so that nothing rests on entries staying put when try_emplace adds one.
      if (it != calls.end() && !it->second.made_here) counted_alone = it->second;
    }
  }
  const uint64_t digest = key_hash(key);
  auto [call, made] = calls.try_emplace(digest);
  CallState& state = call->second;
  if (made) state.made_here = true;
  if (counted_alone) {
    // Folding takes the larger value instead of a sum, so counts that both states hold are not
    // added up.
    state.absolute = Tokens::max(state.absolute, counted_alone->absolute);
    state.cache_write_short = std::max(state.cache_write_short, counted_alone->cache_write_short);
    state.cache_write_long = std::max(state.cache_write_long, counted_alone->cache_write_long);
    state.tools.insert_all(counted_alone->tools);
    state.status = std::max(state.status, counted_alone->status);
    state.last_ms = std::max(state.last_ms, counted_alone->last_ms);
  }
  // Must come before absolute is raised, or the line would be measured against itself and its
  // growth lost.
  const Tokens delta = Tokens::since(tokens, state.absolute);
  bool changed = state.last_ms == 0 || delta.total() != 0 || tokens.reasoning > state.absolute.reasoning;
  state.absolute = Tokens::max(state.absolute, tokens);
  // Keeps the highest seen: 300 after 500 leaves 500.
  state.cache_write_short = std::max(state.cache_write_short, short_write);
  state.cache_write_long = std::max(state.cache_write_long, long_write);
  for (const Block& block : message.content) {
    if (block.type == "tool_use" && state.tools.insert(key_hash(block.id.value_or("")))) changed = true;
  }
  // An aborted call stays aborted, even when an error line follows.
  if (error_line && state.status == CallStatus::Ok) {
    state.status = CallStatus::Error;
    changed = true;
  }
  state.last_ms = std::max(state.last_ms, *at_ms);
  // The state is already raised by now, so a repeated line ends here without a record. A folded
  // line does too, as its tokens were counted under its old key.
  if (!changed || state.absolute.total() == 0 || counted_alone) return;

  std::optional<uint64_t> duration;
  if (line.requestRef) {
    // A request time later than the line gives no duration, as the cast would wrap to a huge
    // number. A request at 1000 and a line at 3500 give 2500.
    if (auto it = requests.find(std::string(*line.requestRef)); it != requests.end() && *at_ms >= it->second) {
      duration = static_cast<uint64_t>(*at_ms - it->second);
    }
  }

  // Made where it is kept: a sample is large, and every move of it costs.
  // A default record holds an empty sample already: nothing to move in.
  UsageSample& sample = std::get<UsageSample>(out.emplace_back().value);
  sample.agent = Agent::ClaudeCode;
  sample.session = *line.sessionId;
  if (message.model && *message.model != kSyntheticModel) sample.model = message.model;
  sample.at_ms = *at_ms;
  sample.project = line.cwd;
  sample.tokens = delta;
  CallDetail& d = sample.detail;
  d.key = std::move(key);
  d.absolute = state.absolute;
  d.cache_write_short = state.cache_write_short;
  d.cache_write_long = state.cache_write_long;
  d.kind = CallKind::Call;
  d.status = state.status;
  d.agent_version = normalised(line.version, words::version);
  d.tool_calls = state.tools.size();
  d.duration_ms = duration;
  // What the call read, output left out: 10 input, 2000 cache read and 300 cache write give 2310.
  d.context_tokens = state.absolute.input + state.absolute.cache_read + state.absolute.cache_write;
  d.stop_reason = normalised(message.stop_reason, words::stop_reason);
  d.speed = normalised(usage.speed, words::speed);
  d.service_tier = normalised(usage.service_tier, words::service_tier);
  d.inference_geo = normalised(usage.inference_geo, words::region);
  if (usage.server_tool_use) {
    d.web_search_requests = usage.server_tool_use->web_search_requests;
    d.web_fetch_requests = usage.server_tool_use->web_fetch_requests;
  }
  // A copy that replaces the session's earlier one, ready for interrupted to send again.
  last.insert_or_assign(sample.session, sample);
}

// The marker names no call, so it is pinned on the session's latest sample. That sample leaves
// last, so a second marker in a row yields nothing.
std::optional<Record> ClaudeParser::interrupted(const Line& line) {
  if (!line.sessionId) return std::nullopt;
  auto it = last.find(std::string(*line.sessionId));
  if (it == last.end()) return std::nullopt;
  UsageSample sample = std::move(it->second);
  last.erase(it);
  if (sample.detail.status == CallStatus::Aborted) return std::nullopt;
  sample.detail.status = CallStatus::Aborted;
  // Later lines of the call then carry the status too. forget_before may have dropped the state,
  // hence the test.
  if (auto call = calls.find(key_hash(sample.detail.key)); call != calls.end()) {
    call->second.status = CallStatus::Aborted;
  }
  // The tokens went out with the earlier record and would count twice if sent again.
  sample.tokens = Tokens{};
  return Record(std::move(sample));
}

void ClaudeParser::request(const Line& line) {
  if (!line.timestamp || !line.id) return;
  const auto at_ms = time::parse_rfc3339_ms(*line.timestamp);
  if (!at_ms) return;
  auto [it, inserted] = requests.insert_or_assign(std::string(*line.id), *at_ms);
  // A repeated id gets a new time but keeps its place. Queued twice, it would lose its time as
  // soon as the first copy left the queue.
  if (inserted) request_order.push_back(it->first);
  while (request_order.size() > kMaxRequests) {
    requests.erase(request_order.front());
    request_order.pop_front();
  }
}

// An entry exactly at the cutoff stays. A line for a forgotten call starts a new state, so its
// full counts go out as growth. requests has its own cap and is not touched.
void ClaudeParser::forget_before(int64_t cutoff_ms) {
  calls.erase_if([&](const auto& entry) { return entry.second.last_ms < cutoff_ms; });
  std::erase_if(last, [&](const auto& entry) { return entry.second.at_ms < cutoff_ms; });
}

// The key comes from the line's uuid, so reading the same line again gives the same key.
std::optional<Record> compaction(const Line& line) {
  if (!line.uuid || !line.sessionId || !line.timestamp) return std::nullopt;
  const auto at_ms = time::parse_rfc3339_ms(*line.timestamp);
  if (!at_ms) return std::nullopt;
  Compaction c;
  c.key = fmt::format("cpt:cc:{}", *line.uuid);
  c.agent = Agent::ClaudeCode;
  c.session = *line.sessionId;
  c.at_ms = *at_ms;
  if (line.compactMetadata) {
    c.pre_tokens = line.compactMetadata->preTokens;
    c.post_tokens = line.compactMetadata->postTokens;
  }
  return Record(std::move(c));
}

// Without a session and a total cost there is no record; otherwise a SessionCost, after a
// VendorTotal when the line names models.
std::vector<Record> cost_state(const Line& line) {
  std::vector<Record> out;
  ModelTokens models;
  uint64_t web_searches = 0;
  if (line.modelUsage) {
    for (const auto& [name, u] : *line.modelUsage) {
      models.emplace_back(name, Tokens{u.inputTokens, u.outputTokens, u.cacheReadInputTokens,
                                       u.cacheCreationInputTokens, u.thinkingTokens});
      web_searches += u.webSearchRequests;
    }
  }
  if (!line.sessionId || !line.totalCostUSD) return out;
  const int64_t start = line.startTime.value_or(0);
  // Saturating: hostile times must not overflow into a wrong end.
  int64_t end = 0;
  if (__builtin_add_overflow(start, line.totalDuration.value_or(0), &end)) {
    // A sum overflows only when both terms have the same sign, so the sign of the duration tells
    // which end was passed.
    end = line.totalDuration.value_or(0) > 0 ? INT64_MAX : INT64_MIN;
  }
  if (!models.empty()) {
    VendorTotal v;
    // With the start in the key, runs of one session that start at different times get separate
    // totals, while a repeated state of one run gets the same key.
    v.key = fmt::format("vt:claude-code:{}:{}", *line.sessionId, start);
    v.agent = Agent::ClaudeCode;
    v.session = *line.sessionId;
    v.run_start_ms = start;
    v.at_ms = end;
    // Copied, since the session cost below takes models by move.
    v.models = models;
    v.cost_usd = *line.totalCostUSD;
    v.has_unknown_model_cost = line.hasUnknownModelCost;
    v.web_search_requests = web_searches;
    out.emplace_back(std::move(v));
  }
  SessionCost cost;
  cost.agent = Agent::ClaudeCode;
  cost.session = *line.sessionId;
  cost.models = std::move(models);
  cost.cost_usd = *line.totalCostUSD;
  cost.start_ms = start;
  cost.end_ms = end;
  out.emplace_back(std::move(cost));
  return out;
}

}  // namespace usage::claude
