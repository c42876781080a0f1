#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "usage/sample/pulled.h"
#include "usage/sample/record.h"
#include "usage/sample/sample.h"
#include "usage/sample/tokens.h"

// Codex session logs read one line at a time into usage records.
//
//   usage::codex::CodexParser parser;               // one per log file
//   std::unordered_set<uint64_t> counted;           // one per Codex home
//   for (auto line : lines) for (auto& r : parser.line(line, counted)) ...
//
// A log states its calls either as per-call records ("token_usage_record")
// or only as running totals ("token_count" events); both may appear. A call
// is counted once: once a log has per-call records its running totals give
// no more usage, a repeated running total is ignored, and the key of every
// counted call goes into the home's set, which every log under that home
// consults (a child thread's log repeats its parent's calls).
//
// Names: `thread` is the log's own id, `session` the session its calls are
// charged to (the parent thread for a child thread's log). Keys built from
// the log itself carry `thread`; records are charged to `session`.
//
// Threads: a parser and its key set belong to the one scanner that owns
// them; nothing here is shared.
namespace usage::codex {

// The digest that stands for a call key text in a set of counted keys. The
// same in every run: the host saves these sets.
uint64_t call_key(std::string_view key);

// The counts of a Codex usage object (its bytes); anything but an object
// gives zero. The cache counts are part of "input_tokens" there; here they
// are not.
Tokens tokens(pulled::Value usage);

// What a sample needs of a call's usage: its counts and the raw
// "input_tokens" (the context the call was given, caches included).
struct CallUsage {
  Tokens counts;
  uint64_t input_tokens = 0;
};
CallUsage call_usage(pulled::Value usage);

// One of the last counted calls, so a later line can mark it failed or as
// the compaction call.
struct RecentCall {
  std::optional<std::string> turn;
  std::optional<std::string> response;  // absent for a call from a running total
  UsageSample sample;

  friend bool operator==(const RecentCall&, const RecentCall&) = default;
};

inline constexpr size_t kRecentCalls = 8;

// The members a parser's steps read of a line payload's own objects, found
// in the pass over the line rather than by reading each object again: the
// running total's "model_context_window", the counts of "usage" and of
// "thread_token_usage".
struct PayloadInner {
  pulled::Value context_window;
  std::array<pulled::Value, 5> usage;
  std::array<pulled::Value, 5> thread_usage;
};

class CodexParser {
 public:
  using KeySet = std::unordered_set<uint64_t>;

  // The state, in the order it is saved. A new parser is empty.
  std::optional<std::string> thread;   // the log's own id, from its first session header with one
  std::optional<std::string> session;  // charged: the parent thread, else `thread`; no sample without it
  std::optional<std::string> project;
  std::optional<std::string> version;       // a words::version word
  std::optional<std::string> service_tier;  // a words::service_tier word
  std::optional<uint64_t> context_window;
  std::optional<std::string> model;
  std::unordered_map<std::string, std::string> turn_models;  // never trimmed
  std::optional<std::string> turn;
  uint64_t tools = 0;     // tool calls not yet carried by a per-call record
  uint64_t searches = 0;  // of those, web searches
  bool records = false;   // the log has per-call records: running totals give no usage
  int64_t records_start_ms = 0;
  std::optional<uint64_t> total;  // the last running "total_tokens"
  Tokens total_usage;             // the last running counts: the next event's baseline
  uint64_t resets = 0;            // times the running total went down
  int64_t segment_start_ms = 0;
  std::deque<RecentCall> recent;  // oldest first, at most kRecentCalls

  // One line of the log (without its line end). Never fails: a line that
  // cannot be read yields nothing and changes nothing.
  std::vector<Record> line(std::string_view text, KeySet& counted);
  // The same, the records appended to `out`.
  void line(std::string_view text, KeySet& counted, std::vector<Record>& out);

  // A running-total event's "info" value at `at_ms`.
  std::vector<Record> token_count(pulled::Value info, int64_t at_ms, KeySet& counted);

  // The sample of one call, or none while the log names no session or the
  // call counted nothing but reasoning.
  std::optional<UsageSample> sample(int64_t at_ms, std::optional<std::string> call_model, const CallUsage& usage,
                                    std::string key, std::optional<uint64_t> tool_calls, uint64_t web_searches) const;
  // The same in two steps, so a sample can be made in the record that keeps
  // it: whether the call gives one, then the sample filled in.
  bool gives_sample(const CallUsage& usage) const { return usage.counts.total() != 0 && session; }
  void fill_sample(UsageSample& s, int64_t at_ms, std::optional<std::string> call_model, const CallUsage& usage,
                   std::string key, std::optional<uint64_t> tool_calls, uint64_t web_searches) const;

  void remember(std::optional<std::string> turn_id, std::optional<std::string> response_id, const UsageSample& call);

  void start_turn(std::string_view turn_id);

  friend bool operator==(const CodexParser&, const CodexParser&) = default;

 private:
  std::string log_id() const { return thread.value_or(""); }
  // Each step reads members of the line's "payload", all found in the one
  // pass over the line; a line without a payload object has none of them.
  using Payload = std::array<pulled::Value, 16>;
  using Inner = PayloadInner;
  void session_header(const Payload& payload);
  void turn_context(const Payload& payload);
  void failed_turn(const Payload& payload, std::vector<Record>& out) const;
  void running_total(const Payload& payload, const Inner& inner, int64_t at_ms, KeySet& counted,
                     std::vector<Record>& out);
  void per_call_record(const Payload& payload, const Inner& inner, int64_t at_ms, KeySet& counted,
                       std::vector<Record>& out);
  void compacted(const Payload& payload, std::optional<int64_t> at_ms, std::vector<Record>& out) const;
};

}  // namespace usage::codex
