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
#include "usage/numbers/numbers.h"
#include "usage/probe/probe.h"
#include "usage/sample/key_hash.h"
#include "usage/sample/members.h"
#include "usage/side_file/side_file.h"
#include "usage/time/rfc3339.h"
#include "usage/words/words.h"

namespace usage::copilot {

namespace {

using json::Document;
using json::Kind;
using json::NodeId;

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

struct EventType {
  Event event;
  std::string_view name;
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

const EventType* event_of(std::string_view line) {
  static const probe::Needles kNeedles{kEvents[0].needle, kEvents[1].needle, kEvents[2].needle, kEvents[3].needle,
                                       kEvents[4].needle};
  static_assert(std::size(kEvents) == 5);
  const uint64_t found = kNeedles.found(line);
  return found == 0 ? nullptr : &kEvents[__builtin_ctzll(found)];
}

std::optional<uint64_t> optional_count(const Document& doc, NodeId object, std::string_view name) {
  auto value = member(doc, object, name);
  return value ? unsigned_integer(doc, *value) : std::nullopt;
}

int64_t time_of(const std::optional<std::string>& stamp) {
  return stamp ? time::parse_rfc3339_ms(*stamp).value_or(0) : 0;
}

// The members of a usage object read here, found in one pass over it.
enum UsageField : size_t {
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
constexpr std::array<std::string_view, kUsageFields> kUsageNames = {
    "model",        "cacheReadTokens", "cacheWriteTokens", "inputTokens",     "outputTokens",
    "reasoningTokens", "cacheTtlSeconds", "accounting",     "numToolCalls",    "duration",
    "maxPromptTokens", "finishReason",    "copilotUsage"};
using UsageMembers = std::array<std::optional<NodeId>, kUsageFields>;

UsageMembers usage_members(const Document& doc, NodeId usage) { return members(doc, usage, kUsageNames); }

std::optional<uint64_t> optional_count(const Document& doc, std::optional<NodeId> value) {
  return value ? unsigned_integer(doc, *value) : std::nullopt;
}

// The counts of a usage object: input without the cache counts.
Tokens counts(const Document& doc, const UsageMembers& u) {
  Tokens t;
  t.cache_read = num(doc, u[kCacheRead]);
  t.cache_write = num(doc, u[kCacheWrite]);
  const uint64_t input = num(doc, u[kInput]);
  t.input = input > t.cache_read ? input - t.cache_read : 0;
  t.input = t.input > t.cache_write ? t.input - t.cache_write : 0;
  t.output = num(doc, u[kOutput]);
  t.reasoning = num(doc, u[kReasoning]);
  return t;
}

// A sample of a usage record or a compaction event, from its usage `u`.
UsageSample call_sample(const SessionFile& file, const Document& doc, const UsageMembers& u, const Tokens& tokens,
                        std::optional<std::string> call_id, CallKind kind, int64_t at_ms) {
  UsageSample s;
  s.agent = Agent::CopilotCli;
  s.session = file.session.value_or("");
  s.model = usage::text(doc, u[kModel]);
  s.at_ms = at_ms;
  s.project = file.project;
  s.tokens = tokens;
  CallDetail& d = s.detail;
  if (call_id) d.key = "cp:" + *call_id;
  d.absolute = tokens;
  const std::optional<uint64_t> ttl = optional_count(doc, u[kCacheTtl]);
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
    auto source = usage::text(doc, *accounting, "sourceSessionId");
    if (source != file.session) d.source_session = std::move(source);
  }
  d.tool_calls = optional_count(doc, u[kToolCalls]);
  d.duration_ms = optional_count(doc, u[kDuration]);
  d.context_tokens = num(doc, u[kInput]);
  d.context_window = optional_count(doc, u[kMaxPrompt]);
  if (auto reason = usage::text(doc, u[kFinish])) d.stop_reason = words::stop_reason(*reason);
  d.cache_ttl_s = ttl;
  if (const auto credits = u[kCredits]) d.vendor_credits_nano = optional_count(doc, *credits, "totalNanoAiu");
  return s;
}

// The first line of "workspace.yaml" that starts with "cwd:", its value
// unquoted. Nothing else of YAML is read: the agent writes this one line
// plainly, and nothing else in the file matters here.
std::optional<std::string> workspace_cwd(std::string_view yaml) {
  for (std::string_view line : text::lines(yaml)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("cwd:")) continue;
    std::string_view value = text::trim(line.substr(4));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

SessionFile SessionFile::at(const std::filesystem::path& events_file) {
  SessionFile file;
  const std::filesystem::path folder = events_file.parent_path();
  const std::string name = folder.filename().string();
  if (!name.empty() && name != "." && name != ".." && text::is_valid_utf8(name)) file.session = name;
  if (auto yaml = read_side_file(folder / "workspace.yaml"); yaml && text::is_valid_utf8(*yaml)) {
    file.project = workspace_cwd(*yaml);
  }
  return file;
}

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

bool once(std::unordered_set<uint64_t>& seen, std::string_view call_id) {
  return seen.insert(key_hash(call_id)).second;
}

std::vector<Record> CopilotParser::line(SessionFile& file, std::string_view text) {
  std::vector<Record> out;
  line(file, text, out);
  return out;
}

void CopilotParser::line(SessionFile& file, std::string_view text, std::vector<Record>& out) {
  const size_t start = out.size();
  if (text.size() > kLongestLine) return;
  const EventType* type = event_of(text);
  if (type == nullptr) return;
  if (type->event == Event::SideCall) {
    if (auto record = side_call(text, file)) out.push_back(std::move(*record));
    return;
  }
  auto parsed = Document::parse(text);
  if (!parsed) return;
  const Document& doc = *parsed;
  const NodeId root = doc.root();
  // The needle may sit inside a nested value; only the event's own type counts.
  std::string scratch;
  if (usage::text_view(doc, root, "type", scratch) != type->name) return;
  const std::optional<NodeId> data = member(doc, root, "data");
  const auto stamp = usage::text_view(doc, root, "timestamp", scratch);
  const int64_t at_ms = stamp ? time::parse_rfc3339_ms(*stamp).value_or(0) : 0;
  const std::optional<std::string> event_id = usage::text(doc, root, "id");

  std::optional<NodeId> u;
  std::optional<std::string> call_id;
  CallKind kind = CallKind::Call;
  switch (type->event) {
    case Event::Start: {
      auto named = data ? usage::text(doc, *data, "copilotVersion") : std::nullopt;
      file.version = named ? std::optional(words::version(*named)) : std::nullopt;
      return;
    }
    case Event::Checkpoint:
      if (data) {
        if (auto record = checkpoint(file, doc, *data, at_ms)) out.push_back(std::move(*record));
      }
      return;
    case Event::UsageRecord:
      if (!data || !(u = member(doc, *data, "usage"))) return;
      if (auto accounting = member(doc, *u, "accounting")) call_id = usage::text(doc, *accounting, "usageId");
      if (!call_id) call_id = usage::text(doc, *u, "apiCallId");
      if (!call_id) call_id = event_id;
      break;
    case Event::Compaction:
      if (!data || !(u = member(doc, *data, "compactionTokensUsed"))) return;
      if (event_id && file.session) {
        Compaction compaction;
        compaction.key = "cpt:cp:" + *event_id;
        compaction.agent = Agent::CopilotCli;
        compaction.session = *file.session;
        compaction.at_ms = at_ms;
        compaction.pre_tokens = optional_count(doc, *data, "preCompactionTokens");
        compaction.post_tokens = optional_count(doc, *data, "postCompactionTokens");
        out.emplace_back(std::move(compaction));
      }
      call_id = event_id;
      kind = CallKind::Compaction;
      break;
    case Event::SideCall:
      return;
  }

  // A call id met before counted already: not even its compaction record
  // comes again.
  if (call_id && !once(seen, *call_id)) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
    return;
  }
  const UsageMembers fields = usage_members(doc, *u);
  const Tokens tokens = counts(doc, fields);
  if (tokens.total() == 0) return;  // the id stays used up
  out.emplace_back(call_sample(file, doc, fields, tokens, std::move(call_id), kind, at_ms));
}

std::optional<Record> CopilotParser::side_call(std::string_view text, const SessionFile& file) {
  auto call = json::read<SideCall>(text);
  if (!call || !call->id) return std::nullopt;
  if (!once(seen, *call->id)) return std::nullopt;
  const SideData& data = call->data;
  if (!data.responseUsage) return std::nullopt;
  const OpenAiUsage& usage = *data.responseUsage;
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

std::optional<Record> CopilotParser::checkpoint(const SessionFile& file, const Document& doc, NodeId data,
                                                int64_t at_ms) {
  if (doc.node(data).kind != Kind::Object || !file.session) return std::nullopt;
  const std::optional<NodeId> snapshot = member(doc, data, "accountingSnapshot");
  if (!snapshot) return std::nullopt;
  const NodeId s = *snapshot;

  VendorTotal total;
  total.run_start_ms = time_of(usage::text(doc, s, "sessionStartTime"));
  // Every checkpoint of one run carries the same key.
  total.key = "vt:copilot-cli:" + *file.session + ":" + std::to_string(total.run_start_ms);
  total.agent = Agent::CopilotCli;
  total.session = *file.session;
  total.at_ms = at_ms;
  if (auto metrics = member(doc, s, "modelMetrics"); metrics && doc.node(*metrics).kind == Kind::Object) {
    NodeId key = doc.first_child(*metrics);
    for (uint32_t i = 0; i < doc.node(*metrics).count; ++i) {
      const NodeId entry = doc.node(key).next;
      Tokens tokens;
      if (auto u = member(doc, entry, "usage")) tokens = counts(doc, usage_members(doc, *u));
      total.models.emplace_back(doc.string(key), tokens);
      key = doc.node(entry).next;
    }
  }
  if (auto details = member(doc, s, "tokenDetails")) {
    auto count_of = [&](std::string_view name) {
      auto part = member(doc, *details, name);
      return part ? num(doc, *part, "tokenCount") : 0;
    };
    // As the agent counts them: input here still holds the cache counts.
    total.all = Tokens{count_of("input"), count_of("output"), count_of("cache_read"), count_of("cache_write"), 0};
  }
  if (auto credits = number(doc, member(doc, s, "totalNanoAiu"))) {
    const double v = std::trunc(*credits);
    total.credits_nano = v <= 0 ? 0 : v >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(v);
  }
  total.premium_requests = number(doc, member(doc, s, "totalPremiumRequestCost"));
  return Record(std::move(total));
}

}  // namespace usage::copilot
