/*
 * Turns the lines of a Copilot CLI session's event log into usage records. A search of the raw
 * text for the event's type picks out the few lines worth parsing, and the parsed type then
 * confirms the find. Usage records, compactions and side calls all pass their call id through the
 * parser's one `seen` set, so an id counts once whichever of them brings it; checkpoints become
 * vendor totals and skip that set. The SessionFile supplies session, project and version to each
 * sample, and its version comes from the start event, so lines must be read in log order.
 */
#include "usage/copilot/copilot.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <utility>

#include "platform/json/json.h"
#include "platform/text/lines.h"
#include "platform/text/utf8.h"
#include "usage/copilot/side_call.h"
#include "usage/probe/probe.h"
#include "usage/sample/key_hash.h"
#include "usage/sample/pulled.h"
#include "usage/side_file/side_file.h"
#include "usage/time/rfc3339.h"
#include "usage/words/words.h"

namespace usage::copilot {

namespace {

using json::Kind;
using pulled::member;
using pulled::num;
using pulled::Value;

// Transcripts are untrusted: a line longer than any the agent writes is not
// parsed at all.
constexpr size_t kLongestLine = size_t{64} << 20;

enum class Event : uint8_t {
  Start,
  UsageRecord,
  Compaction,
  Checkpoint,
  SideCall
};

// `needle` is searched for in the raw line, and `name` is compared with the type after parsing.
// The first is cheap but can match text in a nested value; the second settles it.
struct EventType {
  Event event;
  std::string_view name;
  // A line with a blank after the colon does not match and is skipped.
  std::string_view needle;  // exactly as the agent writes it: no white space
};

// In the order they are tried: the first whose needle occurs wins.
constexpr EventType kEvents[] = {
    {Event::Start, "session.start", R"("type":"session.start")"},
    {Event::UsageRecord, "session.usage_record", R"("type":"session.usage_record")"},
    {Event::Compaction, "session.compaction_complete", R"("type":"session.compaction_complete")"},
    {Event::Checkpoint, "session.usage_checkpoint", R"("type":"session.usage_checkpoint")"},
    {Event::SideCall, "model.model_call_success", R"("type":"model.model_call_success")"},
};

// Bit i of `found` stands for kEvents[i], and counting the trailing zeros gives the lowest bit
// set. With bits 1 and 3 set the result is kEvents[1], the usage record.
const EventType* event_of(std::string_view line) {
  static const probe::Needles kNeedles{kEvents[0].needle, kEvents[1].needle, kEvents[2].needle, kEvents[3].needle,
                                       kEvents[4].needle};
  // The needles above are listed by hand, so an event added to the table alone would never be
  // searched for. This stops the build until the list is looked at again.
  static_assert(std::size(kEvents) == 5);
  const uint64_t found = kNeedles.found(line);
  // The test for zero must come first: __builtin_ctzll has no defined result for 0.
  return found == 0 ? nullptr : &kEvents[__builtin_ctzll(found)];
}

// Keeps a missing count apart from a count of zero, which `num` does not.
std::optional<uint64_t> optional_count(Value object, std::string_view name) {
  return pulled::unsigned_integer(member(object, name));
}

// A missing or unreadable time becomes 0, the start of the epoch, so the record is kept rather
// than dropped.
int64_t time_of(const std::optional<std::string>& stamp) {
  return stamp ? time::parse_rfc3339_ms(*stamp).value_or(0) : 0;
}

// The members of a usage object read here, found in one pass over it.
enum UsageField : size_t {
  // These values index kUsageNames, so both lists must keep the same order: kInput is 3, and so is
  // the position of "inputTokens". The last enumerator is the number of fields and has no name of
  // its own.
  kModel,
  kCacheRead,
  kCacheWrite,
  kInput,
  kOutput,
  kReasoning,
  kCacheTtl,
  kAccounting,
  kToolCalls,
  kDuration,
  kMaxPrompt,
  kFinish,
  kCredits,
  kUsageFields
};
// A name left out here would still compile: the names after it would shift by one and the last
// would be empty.
constexpr std::array<std::string_view, kUsageFields> kUsageNames = {
    "model",        "cacheReadTokens", "cacheWriteTokens", "inputTokens",     "outputTokens",
    "reasoningTokens", "cacheTtlSeconds", "accounting",     "numToolCalls",    "duration",
    "maxPromptTokens", "finishReason",    "copilotUsage"};
using UsageMembers = std::array<Value, kUsageFields>;

// A usage object's members and, after them, the call id it may name.
constexpr auto kUsageAndCallNames = [] {
  std::array<std::string_view, kUsageFields + 1> names{};
  for (size_t i = 0; i < kUsageFields; ++i) names[i] = kUsageNames[i];
  // The call id sits just past the usage fields, so an index below kUsageFields is a usage field
  // and kUsageFields itself is the id.
  names[kUsageFields] = "apiCallId";
  return names;
}();

// The members of a line, and of its "data", that an event reads.
constexpr std::array<std::string_view, 4> kRootNames = {"type", "data", "timestamp", "id"};
// Indexes kDataNames, in the same order.
enum DataField : size_t { kUsage, kCompactionUsage, kVersion, kPreTokens, kPostTokens, kDataFields };
constexpr std::array<std::string_view, kDataFields> kDataNames = {
    "usage", "compactionTokensUsed", "copilotVersion", "preCompactionTokens", "postCompactionTokens"};

UsageMembers usage_members(Value usage) { return pulled::members(usage, kUsageNames); }

std::optional<uint64_t> optional_count(Value value) { return pulled::unsigned_integer(value); }

// The counts of a usage object: input without the cache counts.
Tokens counts(const UsageMembers& u) {
  // An input of 100 with 20 read from and 30 written to the cache leaves 50.
  Tokens t;
  t.cache_read = num(u[kCacheRead]);
  t.cache_write = num(u[kCacheWrite]);
  const uint64_t input = num(u[kInput]);
  // The counts are unsigned, so an input smaller than its cache counts would wrap to a huge
  // number; it becomes 0 instead. Taking off one count at a time also avoids a sum of the two that
  // could overflow.
  t.input = input > t.cache_read ? input - t.cache_read : 0;
  t.input = t.input > t.cache_write ? t.input - t.cache_write : 0;
  t.output = num(u[kOutput]);
  t.reasoning = num(u[kReasoning]);
  return t;
}

// A sample of a usage record or a compaction event, from its usage `u`.
UsageSample call_sample(const SessionFile& file, const UsageMembers& u, const Tokens& tokens,
                        std::optional<std::string> call_id, CallKind kind, int64_t at_ms) {
  // Gives a sample even where the file names no session, with an empty session text then.
  UsageSample s;
  s.agent = Agent::CopilotCli;
  s.session = file.session.value_or("");
  s.model = pulled::text(u[kModel]);
  s.at_ms = at_ms;
  s.project = file.project;
  s.tokens = tokens;
  CallDetail& d = s.detail;
  // Without a call id the key keeps its default.
  if (call_id) d.key = "cp:" + *call_id;
  d.absolute = tokens;
  const std::optional<uint64_t> ttl = optional_count(u[kCacheTtl]);
  // The cache writes are in `tokens` in any case; this only says how long they live. For an
  // unknown lifetime neither field is set, so the split is left open rather than guessed.
  switch (lifetime(s.model, ttl)) {
    case CacheLife::Short:
      d.cache_write_short = tokens.cache_write;
      break;
    case CacheLife::Long:
      d.cache_write_long = tokens.cache_write;
      break;
    case CacheLife::Unknown:
      break;
  }
  d.kind = kind;
  d.agent_version = file.version;
  if (const auto accounting = u[kAccounting]) {
    auto source = pulled::text(accounting, "sourceSessionId");
    // Noted only where it differs from this file's own session, so a value here means the call was
    // made in another one.
    if (source != file.session) d.source_session = std::move(source);
  }
  d.tool_calls = optional_count(u[kToolCalls]);
  d.duration_ms = optional_count(u[kDuration]);
  // The raw input, caches included, because this is the context the call was given: with 100 input
  // tokens and 20 read from the cache, `tokens.input` is 80 and this is 100.
  d.context_tokens = num(u[kInput]);
  d.context_window = optional_count(u[kMaxPrompt]);
  if (auto reason = pulled::text(u[kFinish])) d.stop_reason = words::stop_reason(*reason);
  d.cache_ttl_s = ttl;
  if (const auto credits = u[kCredits]) d.vendor_credits_nano = optional_count(credits, "totalNanoAiu");
  return s;
}

// The first line of "workspace.yaml" that starts with "cwd:", its value
// unquoted. Nothing else of YAML is read: the agent writes this one line
// plainly, and nothing else in the file matters here.
std::optional<std::string> workspace_cwd(std::string_view yaml) {
  // The first line that starts with "cwd:" decides, even if its value is empty. An indented one
  // does not match, since lines are not trimmed before the test.
  for (std::string_view line : text::lines(yaml)) {
    // With CRLF line ends the carriage return would otherwise follow a closing quote.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("cwd:")) continue;
    // Blanks go first so that the quotes stand at the ends: `cwd: "/w/app"` gives /w/app. Blanks
    // inside the quotes stay.
    std::string_view value = text::trim(line.substr(4));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

// The session id is the name of the folder that holds the log. Whatever cannot be found stays
// empty, and `version` is left for the start event to fill in.
SessionFile SessionFile::at(const std::filesystem::path& events_file) {
  SessionFile file;
  const std::filesystem::path folder = events_file.parent_path();
  const std::string name = folder.filename().string();
  // A bare file name has no parent folder and so gives no session. Without a session, checkpoints
  // and Compaction records are not made, because their keys or fields need it.
  if (!name.empty() && name != "." && name != ".." && text::is_valid_utf8(name)) file.session = name;
  if (auto yaml = read_side_file(folder / "workspace.yaml"); yaml && text::is_valid_utf8(*yaml)) {
    file.project = workspace_cwd(*yaml);
  }
  return file;
}

// The same number of seconds means different things by model family: 3600 is long for a "claude-"
// model and unknown for a "gpt-" one. A lifetime not listed for the family is unknown, not rounded
// to the nearest.
CacheLife lifetime(std::optional<std::string_view> model, std::optional<uint64_t> ttl_s) {
  const std::string_view name = model.value_or("");
  if (!ttl_s) return CacheLife::Unknown;
  if (name.starts_with("claude-")) {
    if (*ttl_s == 300) return CacheLife::Short;
    if (*ttl_s == 3600) return CacheLife::Long;
  } else if (name.starts_with("gpt-") || name.starts_with("o")) {
    if (*ttl_s == 1800) return CacheLife::Short;
    if (*ttl_s == 43200) return CacheLife::Long;
  }
  return CacheLife::Unknown;
}

// Asking also marks: the first call for an id gives true and each later one false, so it must be
// called once per event, and only when the event is ready to use up its id. The set holds the hash
// of the bare id, without the "cp:" that record keys carry.
bool once(std::unordered_set<uint64_t>& seen, std::string_view call_id) {
  return seen.insert(key_hash(call_id)).second;
}

std::vector<Record> CopilotParser::line(SessionFile& file, std::string_view text) {
  std::vector<Record> out;
  line(file, text, out);
  return out;
}

void CopilotParser::line(SessionFile& file, std::string_view text, std::vector<Record>& out) {
  // `out` may already hold records of earlier lines; what this line adds begins here, and only
  // that may be taken back.
  const size_t start = out.size();
  if (text.size() > kLongestLine) return;
  const EventType* type = event_of(text);
  if (type == nullptr) return;
  // A side call reports its usage in another shape, so it has its own reader and skips the pass
  // below.
  if (type->event == Event::SideCall) {
    if (auto record = side_call(text, file)) out.push_back(std::move(*record));
    return;
  }
  // One pass over the line reads its "data" down to the usage object the
  // event carries; the line counts only if it is good JSON whole.
  std::array<Value, 4> root{};
  std::array<Value, kDataFields> in_data{};
  UsageMembers fields{};
  Value api_call_id;
  // Only the usage member that belongs to the event is opened field by field. In a compaction line
  // that is "compactionTokensUsed", and a "usage" beside it would be kept as one unread value.
  const size_t usage_at = type->event == Event::Compaction ? kCompactionUsage : kUsage;
  json::Pull p(text);
  p.each_member(kRootNames, [&](size_t i) {
    if (i != 1) {
      root[i] = p.value();
      return;
    }
    // The pass also hands back "data" as a whole, which a checkpoint needs to look up its snapshot
    // later.
    root[i] = p.each_member(kDataNames, [&](size_t j) {
      if (j != usage_at) {
        in_data[j] = p.value();
        return;
      }
      in_data[j] = p.each_member(kUsageAndCallNames, [&](size_t k) {
        if (k < kUsageFields) {
          fields[k] = p.value();
        } else {
          api_call_id = p.value();
        }
      });
    });
  });
  // Up to here only locals were filled, so a line that is cut short changes neither the file's
  // version nor the set of seen ids.
  if (!p.end()) return;
  // The needle may sit inside a nested value; only the event's own type counts.
  std::string scratch;
  if (pulled::text_view(root[0], scratch) != type->name) return;
  const Value data = root[1];
  // `scratch` can be used again because the comparison above is done with its view. This view has
  // to be used before the next reuse.
  const auto stamp = pulled::text_view(root[2], scratch);
  const int64_t at_ms = stamp ? time::parse_rfc3339_ms(*stamp).value_or(0) : 0;
  const std::optional<std::string> event_id = pulled::text(root[3]);

  std::optional<std::string> call_id;
  CallKind kind = CallKind::Call;
  switch (type->event) {
    case Event::Start: {
      auto named = pulled::text(in_data[kVersion]);
      // Each start event replaces the version, and one without a version clears it, so later
      // samples do not carry an old one.
      file.version = named ? std::optional(words::version(*named)) : std::nullopt;
      return;
    }
    case Event::Checkpoint:
      // Nothing here asks `seen`, so a repeated checkpoint gives its total again, under the same
      // key.
      if (data) {
        if (auto record = checkpoint(file, data, at_ms)) out.push_back(std::move(*record));
      }
      return;
    case Event::UsageRecord:
      if (!in_data[kUsage]) return;
      // The accounting's id is preferred, then the id in the usage object, then the event's own.
      // The order decides which lines count as the same call, so changing it could count a call
      // twice.
      if (auto accounting = fields[kAccounting]) call_id = pulled::text(accounting, "usageId");
      if (!call_id) call_id = pulled::text(api_call_id);
      if (!call_id) call_id = event_id;
      break;
    case Event::Compaction:
      // A compaction that carries no usage object gives nothing, not even the Compaction record.
      if (!in_data[kCompactionUsage]) return;
      // The Compaction record needs both an event id and a session. Without them the tokens can
      // still be counted below.
      if (event_id && file.session) {
        Compaction compaction;
        compaction.key = "cpt:cp:" + *event_id;
        compaction.agent = Agent::CopilotCli;
        compaction.session = *file.session;
        compaction.at_ms = at_ms;
        compaction.pre_tokens = optional_count(in_data[kPreTokens]);
        compaction.post_tokens = optional_count(in_data[kPostTokens]);
        out.emplace_back(std::move(compaction));
      }
      call_id = event_id;
      kind = CallKind::Compaction;
      break;
    // Handled before the pass; it stands here so that the switch names each Event.
    case Event::SideCall:
      return;
  }

  // A call id met before counted already: not even its compaction record
  // comes again.
  if (call_id && !once(seen, *call_id)) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
    return;
  }
  const Tokens tokens = counts(fields);
  // A compaction whose counts are all zero keeps the Compaction record added above; only the
  // sample is left out.
  if (tokens.total() == 0) return;  // the id stays used up
  out.emplace_back(call_sample(file, fields, tokens, std::move(call_id), kind, at_ms));
}

std::optional<Record> CopilotParser::side_call(std::string_view text, const SessionFile& file) {
  auto call = json::read<SideCall>(text);
  if (!call || !call->id) return std::nullopt;
  // The id is used up before the usage is looked at, so a side call without usage also blocks a
  // later line with its id.
  if (!once(seen, *call->id)) return std::nullopt;
  const SideData& data = call->data;
  if (!data.responseUsage) return std::nullopt;
  const OpenAiUsage& usage = *data.responseUsage;
  // The cached tokens are part of the prompt tokens and are taken out of the input below: a prompt
  // of 50 with 20 cached gives an input of 30, while `context_tokens` stays 50.
  const uint64_t cached = usage.prompt_tokens_details ? usage.prompt_tokens_details->cached_tokens : 0;

  UsageSample s;
  s.agent = Agent::CopilotCli;
  s.session = file.session.value_or("");
  if (data.modelCall) s.model = data.modelCall->model;
  s.at_ms = time_of(call->timestamp);
  s.project = file.project;
  // A side call with nothing counted is still a call the agent made.
  s.tokens.input = usage.prompt_tokens > cached ? usage.prompt_tokens - cached : 0;
  s.tokens.output = usage.completion_tokens;
  s.tokens.cache_read = cached;
  CallDetail& d = s.detail;
  d.key = "cp:" + *call->id;
  d.absolute = s.tokens;
  d.kind = CallKind::Side;
  d.agent_version = file.version;
  d.duration_ms = data.modelCallDurationMs;
  d.context_tokens = usage.prompt_tokens;
  if (data.copilotUsage) d.vendor_credits_nano = data.copilotUsage->total_nano_aiu;
  return Record(std::move(s));
}

// The snapshot describes a run so far, not one call, so it becomes a VendorTotal and no sample.
std::optional<Record> CopilotParser::checkpoint(const SessionFile& file, Value data, int64_t at_ms) {
  if (!pulled::is(data, Kind::Object) || !file.session) return std::nullopt;
  const Value snapshot = member(data, "accountingSnapshot");
  if (!snapshot) return std::nullopt;
  // The order matters: s[0] to s[4] below are these names in turn.
  static constexpr std::array<std::string_view, 5> kNames = {"sessionStartTime", "modelMetrics", "tokenDetails",
                                                             "totalNanoAiu", "totalPremiumRequestCost"};
  const auto s = pulled::members(snapshot, kNames);

  VendorTotal total;
  // Without a readable start time this is 0 and the key ends in ":0", so such checkpoints of one
  // session share a key.
  total.run_start_ms = time_of(pulled::text(s[0]));
  // Every checkpoint of one run carries the same key.
  total.key = "vt:copilot-cli:" + *file.session + ":" + std::to_string(total.run_start_ms);
  total.agent = Agent::CopilotCli;
  total.session = *file.session;
  total.at_ms = at_ms;
  if (const Value metrics = s[1]; pulled::is(metrics, Kind::Object)) {
    // The member names are model names, unknown beforehand, so the object is walked key by key
    // instead of looked up by a fixed list. The line it came from was already found good as a
    // whole.
    json::Pull p(*metrics);
    p.object();
    std::string_view key;
    std::string scratch;
    while (p.key(key)) {
      // Copied at once, because the unescaped text may lie in `scratch`, which the next key uses
      // again.
      const std::string name(json::unescaped(key, scratch));
      const Value entry = p.value();
      Tokens tokens;
      // A model entry without usage is still listed, with zero counts.
      if (auto u = member(entry, "usage")) tokens = counts(usage_members(u));
      total.models.emplace_back(name, tokens);
    }
  }
  if (const Value details = s[2]) {
    // A missing kind of token counts as zero.
    auto count_of = [&](std::string_view name) { return num(member(details, name), "tokenCount"); };
    // As the agent counts them: input here still holds the cache counts.
    total.all = Tokens{count_of("input"), count_of("output"), count_of("cache_read"), count_of("cache_write"), 0};
  }
  if (auto credits = pulled::number(s[3])) {
    const double v = std::trunc(*credits);
    // Converting a double outside the range of uint64_t is undefined, so both ends are cut off
    // first: 12.9 gives 12, -3 gives 0, and 2^64 or more gives UINT64_MAX.
    total.credits_nano = v <= 0 ? 0 : v >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(v);
  }
  // Kept as the number the log gives, fractions included, unlike the credits above.
  total.premium_requests = pulled::number(s[4]);
  return Record(std::move(total));
}

}  // namespace usage::copilot
