/*
 * Feeds hand-built log lines to a CodexParser and compares the records that come back with short
 * texts. Small builders write the JSON of one line each, `feed` passes the lines in order through
 * one parser and one key set, and `describe` turns a record into the text a case expects. The
 * parser keeps state between lines, so the order of the lines is part of each case. The tests
 * after the table look at what the texts leave out: sample fields, a key set shared by two
 * parsers, the queue of recent calls and the parser's whole state.
 */
#include "usage/codex/codex.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "usage/sample/key_hash.h"

namespace usage::codex {
namespace {

// 2025-06-01T12:00:00Z; line times below are seconds after it.
constexpr int64_t kNoon = 1748779200000;

// Pads to two digits, so `second` has to stay within 0 to 59 to give a valid time: 3 gives
// "12:00:03", which is kNoon + 3000 in a record.
std::string at(int second) { return fmt::format("2025-06-01T12:00:{:02}Z", second); }

// A session header, stamped at second 0. `extra` is raw JSON placed after the version inside the
// payload, so it must bring its own leading comma. Nothing is escaped: an id with a quote in it
// would break the line.
std::string meta(std::string_view id, std::string_view extra = "") {
  return fmt::format(R"({{"timestamp":"{}","type":"session_meta","payload":{{"id":"{}","cwd":"/w/app",)"
                     R"("cli_version":"0.21.0"{}}}}})",
                     at(0), id, extra);
}

// Makes `turn_id` the current turn, so a later line without a turn id belongs to it.
std::string turn(std::string_view turn_id, std::string_view model) {
  return fmt::format(R"({{"timestamp":"{}","type":"turn_context","payload":{{"turn_id":"{}","model":"{}"}}}})", at(1),
                     turn_id, model);
}

// A running-total event: `info` is the JSON of its "info" member.
std::string token_count(int second, std::string_view info, std::string_view extra = "") {
  // `extra` lands beside "info", not inside it, which is where the rate limits are. An `info` of
  // "null" gives an event with no running total.
  return fmt::format(R"({{"timestamp":"{}","type":"event_msg","payload":{{"type":"token_count","info":{}{}}}}})",
                     at(second), info, extra);
}

// The total is input plus output; `cached` is already part of the input and is not added again. So
// running(100, 20, 50) states a total of 150, the number that ends the key "cx:t:s1:0:150", while
// its counts read 80/50/20. `last` is given without a comma, unlike the `extra` of the other
// builders, since the comma is added here.
std::string running(uint64_t input, uint64_t cached, uint64_t output, std::string_view last = "") {
  return fmt::format(R"({{"total_token_usage":{{"input_tokens":{},"cached_input_tokens":{},"output_tokens":{},)"
                     R"("total_tokens":{}}}{}}})",
                     input, cached, output, input + output, last.empty() ? "" : fmt::format(",{}", last));
}

// A per-call record with only input and output counts, so 30 and 10 come back as 30/10/0/0/0. It
// names no turn and no thread usage unless `extra` adds them, and without thread usage it yields a
// call but no vendor total.
std::string record(int second, std::string_view response, uint64_t input, uint64_t output,
                   std::string_view extra = "") {
  return fmt::format(R"({{"timestamp":"{}","type":"token_usage_record","payload":{{"response_id":"{}",)"
                     R"("usage":{{"input_tokens":{},"output_tokens":{}}}{}}}}})",
                     at(second), response, input, output, extra);
}

std::string item(std::string_view type) {
  return fmt::format(R"({{"timestamp":"{}","type":"response_item","payload":{{"type":"{}"}}}})", at(2), type);
}

// The order is input, output, cache read, cache write, reasoning. Input is what remains without
// the caches: 100 input tokens of which 20 were cached, with 50 output, read 80/50/20/0/0.
std::string tokens_text(const Tokens& t) {
  return fmt::format("{}/{}/{}/{}/{}", t.input, t.output, t.cache_read, t.cache_write, t.reasoning);
}

// One line per record, with what tells records apart; times as seconds
// after kNoon.
std::string describe(const Record& r) {
  if (auto* s = r.get<UsageSample>()) {
    std::string text = fmt::format("call {} {} {}", s->detail.key, s->session, tokens_text(s->tokens));
    // The absolute counts are shown only where they differ from the tokens. That is how a copy
    // that marks an earlier call stands out: its tokens are zero, so it adds nothing to a sum, and
    // the call's real counts stand in `absolute`.
    if (s->tokens != s->detail.absolute) text += " absolute " + tokens_text(s->detail.absolute);
    // The ordinary status and kind are left out of the text, so a word at its end, such as Error
    // or Compaction, means the record is not a plain call.
    if (s->detail.status != CallStatus::Ok) text += fmt::format(" {}", name(s->detail.status));
    if (s->detail.kind != CallKind::Call) text += fmt::format(" {}", name(s->detail.kind));
    return text;
  }
  // A vendor total without `all` prints as zeros, so this text cannot tell it from one that states
  // zeros.
  if (auto* v = r.get<VendorTotal>()) {
    return fmt::format("vendor {} {} {} from {}", v->key, v->session, tokens_text(v->all.value_or(Tokens{})),
                       (v->run_start_ms - kNoon) / 1000);
  }
  // The reset time is printed as stored, in milliseconds and not relative to kNoon: a "resets_at"
  // of 90 seconds shows as 90000.
  if (auto* l = r.get<RateLimit>()) {
    return fmt::format("limit {}min {}% resets {}", l->window_minutes, l->used_percent,
                       l->resets_at_ms ? fmt::format("{}", *l->resets_at_ms) : "none");
  }
  if (auto* c = r.get<Compaction>()) return fmt::format("compaction {} {}", c->key, c->session);
  if (auto* u = r.get<Uncounted>()) return fmt::format("uncounted {} {} {}", u->key, u->session, u->total_tokens);
  return "other";
}

// The parser and the set are the caller's and keep their state afterwards, so a test can feed more
// lines or inspect both. The records of all lines run together in one list, which does not show
// where one line's records end.
std::vector<std::string> feed(CodexParser& parser, CodexParser::KeySet& counted,
                              const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (const Record& r : parser.line(line, counted)) out.push_back(describe(r));
  }
  return out;
}

// `records` is the complete output in order, so one record too many fails a case just as a missing
// one does.
struct Case {
  std::string name;
  std::vector<std::string> lines;
  std::vector<std::string> records;
};

// A running-total key reads log id, segment, total. In the case of zero per-call figures the total
// goes from 150 to 230 within segment 0, and the call is the growth, 160 - 100 = 60 input and 70 -
// 50 = 20 output. Where the total falls from 150 to 40, the segment becomes 1 and the whole 30/10
// counts. Response keys such as "cx:r:r1" hold no log id, so a parent's log and its child's give
// the same key for the same call.
TEST(CodexParser, TurnsLogLinesIntoCallsCountedOnce) {
  const Case cases[] = {
      {"running totals give way to per-call records, never counted twice",
       {meta("s1"), turn("t1", "gpt-5"), token_count(3, running(100, 20, 50)), record(4, "r1", 30, 10),
        token_count(5, running(200, 20, 90)),
        record(6, "r2", 40, 5, R"(,"thread_token_usage":{"input_tokens":70,"output_tokens":15})")},
       {"call cx:t:s1:0:150 s1 80/50/20/0/0", "vendor vt:codex:s1:t:0 s1 80/50/20/0/0 from 3",
        "call cx:r:r1 s1 30/10/0/0/0", "call cx:r:r2 s1 40/5/0/0/0",
        "vendor vt:codex:s1:r:1748779204000 s1 70/15/0/0/0 from 4"}},
      {"the per-call figures of a running-total event are the call's",
       {meta("s1"), token_count(3, running(100, 0, 50, R"("last_token_usage":{"input_tokens":7,"output_tokens":2})"))},
       {"call cx:t:s1:0:150 s1 7/2/0/0/0", "vendor vt:codex:s1:t:0 s1 100/50/0/0/0 from 3"}},
      {"a repeated running total is one call",
       {meta("s1"), token_count(3, running(100, 0, 50)), token_count(4, running(100, 0, 50))},
       {"call cx:t:s1:0:150 s1 100/50/0/0/0", "vendor vt:codex:s1:t:0 s1 100/50/0/0/0 from 3"}},
      {"zero per-call figures: the call is what the running counts grew by",
       {meta("s1"), token_count(3, running(100, 20, 50)),
        token_count(4, running(160, 20, 70, R"("last_token_usage":{"input_tokens":0,"output_tokens":0})"))},
       {"call cx:t:s1:0:150 s1 80/50/20/0/0", "vendor vt:codex:s1:t:0 s1 80/50/20/0/0 from 3",
        "call cx:t:s1:0:230 s1 60/20/0/0/0", "vendor vt:codex:s1:t:0 s1 140/70/20/0/0 from 3"}},
      {"a running total that went down starts a segment counted whole",
       {meta("s1"), token_count(3, running(100, 0, 50)), token_count(7, running(30, 0, 10))},
       {"call cx:t:s1:0:150 s1 100/50/0/0/0", "vendor vt:codex:s1:t:0 s1 100/50/0/0/0 from 3",
        "call cx:t:s1:1:40 s1 30/10/0/0/0", "vendor vt:codex:s1:t:1 s1 30/10/0/0/0 from 7"}},
      {"a line cut short yields nothing; the whole line afterwards counts",
       {meta("s1"), token_count(3, running(100, 0, 50)).substr(0, 90), token_count(3, running(100, 0, 50))},
       {"call cx:t:s1:0:150 s1 100/50/0/0/0", "vendor vt:codex:s1:t:0 s1 100/50/0/0/0 from 3"}},
      {"a child thread's calls go to its parent, under keys of its own log",
       {meta("child", R"(,"parent_thread_id":"parent")"), token_count(3, running(100, 0, 50)),
        record(4, "r1", 5, 5, R"(,"thread_token_usage":{"input_tokens":5,"output_tokens":5})"),
        R"({"timestamp":"2025-06-01T12:00:05Z","type":"compacted","payload":{"compaction_response_id":"r1"}})"},
       {"call cx:t:child:0:150 parent 100/50/0/0/0", "vendor vt:codex:child:t:0 parent 100/50/0/0/0 from 3",
        "call cx:r:r1 parent 5/5/0/0/0", "vendor vt:codex:child:r:1748779204000 parent 5/5/0/0/0 from 4",
        "call cx:r:r1 parent 0/0/0/0/0 absolute 5/5/0/0/0 Compaction", "compaction cpt:cx:r1 parent"}},
      {"an empty parent id leaves the calls with the log",
       {meta("s1", R"(,"parent_thread_id":"")"), record(4, "r1", 5, 5)},
       {"call cx:r:r1 s1 5/5/0/0/0"}},
      {"no call before a session header names the session",
       {token_count(3, running(100, 0, 50)), record(4, "r1", 5, 5)},
       {}},
      {"a later session header changes nothing",
       {meta("s1"), meta("s2", R"(,"parent_thread_id":"p")"), record(4, "r1", 5, 5)},
       {"call cx:r:r1 s1 5/5/0/0/0"}},
      {"tokens the log gives only as a total are uncounted, once",
       {meta("s1"),
        token_count(
            3, R"({"total_token_usage":{"input_tokens":0,"total_tokens":40},"last_token_usage":{"total_tokens":40}})"),
        token_count(
            4, R"({"total_token_usage":{"input_tokens":0,"total_tokens":40},"last_token_usage":{"total_tokens":40}})")},
       {"uncounted gap:cx:s1:0:40 s1 40"}},
      {"a failed turn marks its newest call; a null error marks nothing",
       {meta("s1"), turn("t1", "m"), record(3, "r1", 5, 5), record(4, "r2", 6, 6),
        R"({"type":"event_msg","payload":{"type":"task_complete","turn_id":"t1","error":null}})",
        R"({"type":"event_msg","payload":{"type":"task_complete","turn_id":"t1","error":""}})",
        R"({"type":"event_msg","payload":{"type":"task_complete","turn_id":"t9","error":"x"}})"},
       {"call cx:r:r1 s1 5/5/0/0/0", "call cx:r:r2 s1 6/6/0/0/0",
        "call cx:r:r2 s1 0/0/0/0/0 absolute 6/6/0/0/0 Error"}},
      {"reasoning alone is no call, and more cached than input is no negative count",
       {meta("s1"),
        R"({"timestamp":"2025-06-01T12:00:03Z","type":"token_usage_record","payload":{"response_id":"r1","usage":{"reasoning_output_tokens":9}}})",
        R"({"timestamp":"2025-06-01T12:00:04Z","type":"token_usage_record","payload":{"response_id":"r2","usage":{"input_tokens":5,"cached_input_tokens":9,"output_tokens":1}}})"},
       {"call cx:r:r2 s1 0/1/9/0/0"}},
      {"lines without a time, not JSON, nested too deep or of other kinds yield nothing",
       {meta("s1"), R"({"type":"token_usage_record","payload":{"response_id":"r1","usage":{"input_tokens":5}}})",
        "not json", std::string(200, '[') + std::string(200, ']'), R"(["session_meta"])", R"({"type":5,"payload":{}})",
        R"({"type":"event_msg","payload":{"type":"agent_message"}})"},
       {}},
      {"rate-limit windows, with every way to say when they reset",
       {meta("s1"),
        token_count(3, "null",
                    R"(,"rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300,"resets_at":90},)"
                    R"("secondary":{"used_percent":40,"window_minutes":10080,"resets_in_seconds":60}})"),
        token_count(
            4, "null",
            R"(,"rate_limits":{"primary":{"used_percent":1,"resets_at":1.5},"secondary":{"window_minutes":5}})")},
       {"limit 300min 12.5% resets 90000", fmt::format("limit 10080min 40% resets {}", kNoon + 3000 + 60000),
        "limit 0min 1% resets none"}},
  };
  // Each case gets a new parser and a new set. The cases reuse ids such as s1 and r1, so with a
  // shared set a call counted in one case would be missing from the next.
  for (const Case& c : cases) {
    CodexParser parser;
    CodexParser::KeySet counted;
    // A failed comparison does not end the loop, so one run reports every failing case by its
    // name.
    EXPECT_EQ(feed(parser, counted, c.lines), c.records) << c.name;
  }
}

// Two parsers share one key set, as two logs under one home do. The second parser starts empty, so
// only the set can tell it that the calls were counted.
TEST(CodexParser, ALogReadAgainCountsNoCallTwice) {
  const std::vector<std::string> log = {
      meta("s1"), token_count(3, running(100, 0, 50)),
      token_count(
          4, R"({"total_token_usage":{"input_tokens":0,"total_tokens":40},"last_token_usage":{"total_tokens":40}})"),
      record(5, "r1", 5, 5, R"(,"thread_token_usage":{"input_tokens":5,"output_tokens":5})"),
      R"({"timestamp":"2025-06-01T12:00:06Z","type":"compacted","payload":{"compaction_response_id":"r1"}})"};
  CodexParser::KeySet counted;
  CodexParser first;
  // The seven are a call and a vendor total at second 3, the uncounted total at second 4, a call
  // and a vendor total at second 5, and the marked copy of r1 with its compaction at second 6.
  EXPECT_EQ(feed(first, counted, log).size(), 7u);
  // A second log of the same home repeating the same calls (a resumed
  // session, or the file read again from its start after a rotation).
  CodexParser again;
  // No call and no uncounted total comes again, nor the copy of r1 marked as the compaction call.
  // The vendor total and the compaction do come again, under the same keys as in the first
  // reading, so whoever stores them must expect a key to repeat.
  EXPECT_EQ(
      feed(again, counted, log),
      (std::vector<std::string>{"vendor vt:codex:s1:r:1748779205000 s1 5/5/0/0/0 from 5", "compaction cpt:cx:r1 s1"}));
}

// The tool items are spread over two turns on purpose: three come under t1 and one under t2, and
// the first record arrives during t2 but names t1. That separates what follows the named turn, the
// model, from what follows the current state, the tool counters.
TEST(CodexParser, PerCallRecordsCarryTheirTurnsToolsModelAndWindow) {
  CodexParser parser;
  CodexParser::KeySet counted;
  const std::vector<std::string> lines = {
      meta("s1", R"(,"context_window":1000)"),
      R"({"type":"event_msg","payload":{"type":"thread_settings_applied","thread_settings":{"service_tier":"flex"}}})",
      turn("t1", "gpt-5"),
      item("function_call"),
      item("web_search_call"),
      item("custom_tool_call"),
      token_count(3, R"({"model_context_window":4000})"),
      turn("t2", "gpt-5-mini"),
      item("function_call"),
      record(4, "r1", 12, 3, R"(,"turn_id":"t1")"),
      record(5, "r2", 7, 1),
      record(6, "r1", 12, 3)};
  std::vector<UsageSample> samples;
  for (const std::string& line : lines) {
    // Dereferences without a check, so the lines above may yield samples only. A record with
    // "thread_token_usage" or a token_count line with a running total would add a vendor total,
    // and `get` would have no sample to point to.
    for (Record& r : parser.line(line, counted)) samples.push_back(*r.get<UsageSample>());
  }
  // Stops the test here on a wrong size, because the elements are read next. Three record lines
  // give two samples: the line at second 6 repeats r1.
  ASSERT_EQ(samples.size(), 2u);
  const UsageSample& first = samples[0];
  EXPECT_EQ(first.model, "gpt-5");  // its own turn's model, not the current one
  EXPECT_EQ(first.at_ms, kNoon + 4000);
  EXPECT_EQ(first.project, "/w/app");
  EXPECT_EQ(first.detail.agent_version, "0.21.0");
  EXPECT_EQ(first.detail.service_tier, "flex");
  // The session header said 1000; the later token_count line said 4000, and the sample carries the
  // later figure.
  EXPECT_EQ(first.detail.context_window, 4000u);
  EXPECT_EQ(first.detail.context_tokens, 12u);
  EXPECT_EQ(first.detail.tool_calls, 1u);  // the turn's counters started again at t2
  EXPECT_EQ(first.detail.web_search_requests, 0u);
  EXPECT_EQ(first.detail.source_session, std::nullopt);
  // r2 names no turn, so it gets the model of the current one, t2.
  EXPECT_EQ(samples[1].model, "gpt-5-mini");
  // The first record took the one pending tool call with it, so nothing is left for the second.
  EXPECT_EQ(samples[1].detail.tool_calls, 0u);
  // A record that names t1 takes that turn's model but does not make t1 current again.
  EXPECT_EQ(parser.turn, "t2");
  EXPECT_TRUE(counted.contains(key_hash("cx:r:r1")));
  // Saved sets hold these digests. If call_key gave another value for the same text, calls counted
  // in an earlier run would look new and be counted again.
  EXPECT_EQ(call_key("cx:r:r1"), key_hash("cx:r:r1"));
}

// Nine calls go through a queue that holds kRecentCalls, eight, so r1 has been pushed out and r2
// is the oldest one left when the compactions arrive.
TEST(CodexParser, ARecentCallDroppedFromTheQueueIsNoLongerCopied) {
  CodexParser parser;
  CodexParser::KeySet counted;
  std::vector<std::string> lines = {meta("s1")};
  for (int i = 1; i <= 9; ++i) lines.push_back(record(i, fmt::format("r{}", i), 5, 5));
  lines.push_back(
      R"({"timestamp":"2025-06-01T12:00:20Z","type":"compacted","payload":{"compaction_response_id":"r1"}})");
  lines.push_back(
      R"({"timestamp":"2025-06-01T12:00:21Z","type":"compacted","payload":{"compaction_response_id":"r2"}})");
  const std::vector<std::string> out = feed(parser, counted, lines);
  // Nine calls at 0 to 8, one record for the compaction by r1 and two for the one by r2.
  ASSERT_EQ(out.size(), 12u);
  // The compaction itself is still reported; what is missing is the marked copy of r1, whose
  // counts are no longer held.
  EXPECT_EQ(out[9], "compaction cpt:cx:r1 s1");
  EXPECT_EQ(out[10], "call cx:r:r2 s1 0/0/0/0/0 absolute 5/5/0/0/0 Compaction");
  // Marking r2 neither removes it from the queue nor adds its copy.
  EXPECT_EQ(parser.recent.size(), kRecentCalls);
}

TEST(CodexParser, ALineThatYieldsNothingLeavesTheStateAlone) {
  CodexParser parser;
  CodexParser::KeySet counted;
  feed(parser, counted, {meta("s1"), token_count(3, running(100, 0, 50))});
  // Taken after a call was counted, so the running total, its baseline and the recent calls are
  // filled in, and a line that wrongly cleared them would show as well as one that added to them.
  const CodexParser before = parser;
  const CodexParser::KeySet counted_before = counted;
  // Three ways to be unusable: JSON cut off in the middle, a running total without a timestamp,
  // and a per-call record with an empty payload. The last must not set `records` either, or later
  // running totals would give no usage.
  for (std::string line :
       {token_count(3, running(900, 0, 50)).substr(0, 120),
        std::string(
            R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":9}}}})"),
        std::string(R"({"type":"token_usage_record","payload":{}})")}) {
    EXPECT_TRUE(parser.line(line, counted).empty()) << line;
  }
  // Equality is the defaulted one over all the parser's members, so a member added later is
  // checked here too.
  EXPECT_EQ(parser, before);
  EXPECT_EQ(counted, counted_before);
}

TEST(CodexParser, ALineLongerThanAnyTheAgentWritesIsNotRead) {
  CodexParser parser;
  CodexParser::KeySet counted;
  feed(parser, counted, {meta("s1")});
  // Valid JSON padded with blanks: only its length keeps it out.
  std::string line = record(3, "r1", 5, 5);
  // One byte over 64 MiB. Blanks after the closing brace are still valid JSON.
  line.resize((size_t{64} << 20) + 1, ' ');
  EXPECT_TRUE(parser.line(line, counted).empty());
  // The line was dropped before it touched the state: had it been noted as a per-call record, this
  // would be true.
  EXPECT_FALSE(parser.records);
  // Cuts off one blank, leaving exactly the limit, which is still accepted. That the call now
  // counts also shows that the first attempt did not use up its key.
  line.resize(size_t{64} << 20);
  EXPECT_EQ(parser.line(line, counted).size(), 1u);
}

}  // namespace
}  // namespace usage::codex
