/*
 * Drives the parser with event lines built from JSON templates and compares the results with
 * expected records, mostly written as short strings. The builders splice raw JSON into one event
 * shape, feed runs a case's lines through one parser and one SessionFile, and describe flattens a
 * record to text so that a whole case compares as a list. Ids taken and the file's version carry
 * over from line to line, so the order of lines is part of a case. Further tests look at single
 * fields, at two folders sharing one parser, and at SessionFile::at with temporary folders.
 */
#include "usage/copilot/copilot.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/lines.h"
#include "test_support/test_support.h"
#include "usage/sample/key_hash.h"

namespace usage::copilot {
namespace {

constexpr std::string_view kAt = "2025-06-01T12:34:56.789Z";
// The instant of kAt in milliseconds since the epoch, fraction kept: 12:34:56.789 lies 2,096,789
// ms after the 1748779200000 a checkpoint case expects for 12:00:00Z. The two constants have to
// change together.
constexpr int64_t kAtMs = 1748781296789;

// An empty id leaves the whole member out, which is how the cases without an event id are made.
// The data goes in as raw JSON, and no blank follows the colon after "type": a case below shows
// that a line written with one yields nothing.
std::string event(std::string_view type, std::string_view id, std::string_view data) {
  std::string id_member = id.empty() ? "" : fmt::format(R"("id":"{}",)", id);
  return fmt::format(R"({{"type":"{}",{}"timestamp":"{}","data":{}}})", type, id_member, kAt, data);
}

// Takes the bare members of the usage object, without braces. They must not be empty when there is
// a usage id, because the accounting member put before them ends in a comma.
std::string usage_record(std::string_view usage_id, std::string_view usage) {
  std::string accounting = usage_id.empty() ? "" : fmt::format(R"("accounting":{{"usageId":"{}"}},)", usage_id);
  // The event id differs from the usage id (ev-u1 against u1), so an expected key of cp:u1 shows
  // which of the two was taken.
  return event("session.usage_record", "ev-" + std::string(usage_id),
               fmt::format(R"({{"usage":{{{}{}}}}})", accounting, usage));
}

// The sizes before and after are fixed, so a compaction record from here reads 9000->1200; only
// the tokens used, a whole JSON object, vary.
std::string compaction(std::string_view id, std::string_view used) {
  return event(
      "session.compaction_complete", id,
      fmt::format(R"({{"preCompactionTokens":9000,"postCompactionTokens":1200,"compactionTokensUsed":{}}})", used));
}

// The usage is a whole JSON value, so a case can pass null. The extra text lands inside data,
// right after it, and has to bring its own leading comma.
std::string side_call(std::string_view id, std::string_view usage, std::string_view extra = "") {
  std::string id_member = id.empty() ? "" : fmt::format(R"("id":"{}",)", id);
  return fmt::format(
      R"({{"type":"model.model_call_success",{}"timestamp":"{}","data":{{"modelCall":{{"model":"gpt-5-mini"}},)"
      R"("responseUsage":{}{}}}}})",
      id_member, kAt, usage, extra);
}

// The order is input, output, cache read, cache write, reasoning; every expected string below
// depends on it.
std::string tokens_text(const Tokens& t) {
  return fmt::format("{}/{}/{}/{}/{}", t.input, t.output, t.cache_read, t.cache_write, t.reasoning);
}

std::string describe(const Record& r) {
  if (auto* s = r.get<UsageSample>()) {
    const CallDetail& d = s->detail;
    // An empty key leaves two blanks in a row, as in "Call  [s1]". An absent context count prints
    // as 0, just like a real 0.
    std::string text = fmt::format("{} {} [{}] {} ctx {}", name(d.kind), d.key, s->session, tokens_text(s->tokens),
                                   d.context_tokens.value_or(0));
    // Printed only when not zero, so cache writes of unknown lifetime show in the five counts but
    // have neither word after them.
    if (d.cache_write_short) text += fmt::format(" short {}", d.cache_write_short);
    if (d.cache_write_long) text += fmt::format(" long {}", d.cache_write_long);
    return text;
  }
  if (auto* c = r.get<Compaction>()) {
    return fmt::format("compaction {} [{}] {}->{}", c->key, c->session, c->pre_tokens.value_or(0),
                       c->post_tokens.value_or(0));
  }
  if (auto* v = r.get<VendorTotal>()) {
    // A checkpoint without overall counts prints "none", which keeps it apart from one whose
    // counts are all zero.
    std::string text =
        fmt::format("vendor {} [{}] all {}", v->key, v->session, v->all ? tokens_text(*v->all) : std::string("none"));
    // Goes through the models in stored order without sorting, so the expected text can show that
    // zeta stays ahead of alpha.
    for (const auto& [model, tokens] : v->models) text += fmt::format(" {}={}", model, tokens_text(tokens));
    return text;
  }
  // A record of some other type still takes a place in the list, so it makes the comparison fail
  // and does not go unnoticed.
  return "other";
}

// Uses the caller's parser and file for all lines, so an id taken by one line is known to the
// next. Records are joined into one list, and which line gave which record is not kept.
std::vector<std::string> feed(CopilotParser& parser, SessionFile& file, const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (const Record& r : parser.line(file, line)) out.push_back(describe(r));
  }
  return out;
}

// The records are the text of describe, in the order the parser gives them; the name appears only
// in a failure message.
struct Case {
  std::string name;
  std::vector<std::string> lines;
  std::vector<std::string> records;
};

TEST(CopilotParser, CountsCallsSideCallsAndCompactionsOnce) {
  // Cache reads and writes together exceed the input here: 80 + 40 is more than 100, so the
  // uncached input is expected as 0, not as a wrapped number, while the context stays 100.
  const std::string counted =
      R"("model":"claude-sonnet-4","inputTokens":100,"cacheReadTokens":80,"cacheWriteTokens":40,"outputTokens":7)";
  // Whether an id is used up matters as much as the count. Null usage takes c1, so a later c1 adds
  // nothing; a refused line leaves c1 free, so the last line of that case still counts. Cached
  // tokens are part of the prompt: 100 with 60 cached gives 40/60, and 100 with 120 cached gives
  // 0/120. In the checkpoint, zeta's input of 10 with 4 cached becomes 6, while the overall input
  // from tokenDetails stays at 10.
  const Case cases[] = {
      {"a usage record read twice counts once, and a side call with its id adds nothing",
       {usage_record("u1", counted), usage_record("u1", counted),
        side_call("u1", R"({"prompt_tokens":5,"completion_tokens":1})")},
       {"Call cp:u1 [s1] 0/7/80/40/0 ctx 100"}},
      {"a side call counts with its prompt split into cached and not",
       {side_call("c1", R"({"prompt_tokens":100,"completion_tokens":3,"prompt_tokens_details":{"cached_tokens":60}})"),
        side_call("c2", R"({"prompt_tokens":100,"prompt_tokens_details":{"cached_tokens":120}})"),
        side_call("c3", R"({})"), side_call("c3", R"({"prompt_tokens":4})")},
       {"Side cp:c1 [s1] 40/3/60/0/0 ctx 100", "Side cp:c2 [s1] 0/0/120/0/0 ctx 100",
        "Side cp:c3 [s1] 0/0/0/0/0 ctx 0"}},
      {"a side call with null usage uses up its id; one without data does not",
       {side_call("c1", "null"), side_call("c1", R"({"prompt_tokens":4})"),
        R"({"type":"model.model_call_success","id":"c2"})", side_call("c2", R"({"prompt_tokens":4})")},
       {"Side cp:c2 [s1] 4/0/0/0/0 ctx 4"}},
      {"a side call of the wrong shape is refused whole",
       {side_call("c1", R"({"prompt_tokens":-1})"), side_call("c2", R"({"prompt_tokens":1.0})"),
        side_call("c3", R"({"prompt_tokens":null})"), side_call("c4", R"({"prompt_tokens":"4"})"),
        side_call("c5", R"({"prompt_tokens":1,"prompt_tokens":2})"), side_call("c6", R"({"prompt_tokens":1})") + " x",
        side_call("c1", R"({"prompt_tokens":1})")},
       {"Side cp:c1 [s1] 1/0/0/0/0 ctx 1"}},
      {"a compaction gives its record and its call, once",
       {compaction("k1", R"({"inputTokens":500,"outputTokens":50})"),
        compaction("k1", R"({"inputTokens":500,"outputTokens":50})")},
       {"compaction cpt:cp:k1 [s1] 9000->1200", "Compaction cp:k1 [s1] 500/50/0/0/0 ctx 500"}},
      {"a compaction that counted nothing gives only its record; one without an id only its call",
       {compaction("k1", R"({"inputTokens":0})"), compaction("", R"({"inputTokens":5,"outputTokens":1})"),
        compaction("", R"({"inputTokens":5,"outputTokens":1})")},
       {"compaction cpt:cp:k1 [s1] 9000->1200", "Compaction  [s1] 5/1/0/0/0 ctx 5",
        "Compaction  [s1] 5/1/0/0/0 ctx 5"}},
      {"a usage record without any id counts every time; one of reasoning only uses its id up",
       {event("session.usage_record", "", R"({"usage":{"inputTokens":3}})"),
        event("session.usage_record", "", R"({"usage":{"inputTokens":3}})"),
        usage_record("u2", R"("reasoningTokens":50)"), usage_record("u2", R"("inputTokens":3)")},
       {"Call  [s1] 3/0/0/0/0 ctx 3", "Call  [s1] 3/0/0/0/0 ctx 3"}},
      {"the call id is the usage id, else the api call id, else the event id",
       {event("session.usage_record", "ev1", R"({"usage":{"apiCallId":"api1","inputTokens":3}})"),
        event("session.usage_record", "ev2", R"({"usage":{"inputTokens":3}})")},
       {"Call cp:api1 [s1] 3/0/0/0/0 ctx 3", "Call cp:ev2 [s1] 3/0/0/0/0 ctx 3"}},
      {"cache writes go to the lifetime each model family names",
       {usage_record("a", R"("model":"claude-x","cacheWriteTokens":10,"cacheTtlSeconds":3600)"),
        usage_record("b", R"("model":"claude-x","cacheWriteTokens":10,"cacheTtlSeconds":300)"),
        usage_record("c", R"("model":"gpt-5","cacheWriteTokens":10,"cacheTtlSeconds":1800)"),
        usage_record("d", R"("model":"o3","cacheWriteTokens":10,"cacheTtlSeconds":43200)"),
        usage_record("e", R"("model":"gpt-5","cacheWriteTokens":10,"cacheTtlSeconds":300)"),
        usage_record("f", R"("model":"claude-x","cacheWriteTokens":10)")},
       {"Call cp:a [s1] 0/0/0/10/0 ctx 0 long 10", "Call cp:b [s1] 0/0/0/10/0 ctx 0 short 10",
        "Call cp:c [s1] 0/0/0/10/0 ctx 0 short 10", "Call cp:d [s1] 0/0/0/10/0 ctx 0 long 10",
        "Call cp:e [s1] 0/0/0/10/0 ctx 0", "Call cp:f [s1] 0/0/0/10/0 ctx 0"}},
      {"checkpoints are the agent's own account, every time, models in the file's order",
       {event(
            "session.usage_checkpoint", "p1",
            R"({"accountingSnapshot":{"sessionStartTime":"2025-06-01T12:00:00Z","modelMetrics":{)"
            R"("zeta":{"usage":{"inputTokens":10,"cacheReadTokens":4,"outputTokens":2}},"alpha":{"usage":{"outputTokens":1}}},)"
            R"("tokenDetails":{"input":{"tokenCount":10},"cache_read":{"tokenCount":4},"output":{"tokenCount":3}}}})"),
        event("session.usage_checkpoint", "p2",
              R"({"accountingSnapshot":{"sessionStartTime":"2025-06-01T12:00:00Z"}})")},
       {"vendor vt:copilot-cli:s1:1748779200000 [s1] all 10/3/4/0/0 zeta=6/2/4/0/0 alpha=0/1/0/0/0",
        "vendor vt:copilot-cli:s1:1748779200000 [s1] all none"}},
      {"lines the text search does not take, or that are not what they seem, yield nothing",
       {R"({"type": "session.usage_record","data":{"usage":{"inputTokens":3}}})",
        R"({"type":"session.usage_record","data":{"usage":{"inputTokens":3},"x":{"type":"session.start"}}})",
        usage_record("u9", R"("inputTokens":3)").substr(0, 70), R"({"type":"assistant.message","data":{}})",
        std::string(300, '[') + R"("type":"session.usage_record")" + std::string(300, ']'),
        R"(["type":"session.usage_record"])"},
       {}},
  };
  // A new parser for each case lets them reuse ids such as c1 and k1 without one case hiding
  // another's calls.
  for (const Case& c : cases) {
    CopilotParser parser;
    SessionFile file{.session = "s1"};
    EXPECT_EQ(feed(parser, file, c.lines), c.records) << c.name;
  }
}

TEST(CopilotParser, SamplesCarryWhatTheSessionFolderAndEventsTell) {
  test_support::TempDir home;
  const auto folder = home / ".copilot/session-state/0c1d";
  test_support::write_file(folder / "workspace.yaml", "id: 0c1d\ncwd: \"/home/u/proj\"\nsummary: x\n");
  // The events file itself is never written: the session comes from the path, the project from the
  // yaml beside it.
  SessionFile file = SessionFile::at(folder / "events.jsonl");
  // Comparing whole values also checks that no version is known before a start event has been
  // read.
  EXPECT_EQ(file, (SessionFile{.session = "0c1d", .project = "/home/u/proj"}));

  CopilotParser parser;
  std::vector<UsageSample> samples;
  // Meant for lines whose records are all usage samples, as the pointer from get is dereferenced
  // unchecked. The start events pass through it too and must add nothing, or the size check below
  // fails.
  auto take = [&](const std::string& line) {
    for (Record& r : parser.line(file, line)) samples.push_back(*r.get<UsageSample>());
  };
  take(event("session.start", "e0", R"({"copilotVersion":"0.0.330"})"));
  // The version comes from the start event before this line. The source session sub-7 is kept
  // because it differs from the file's own 0c1d.
  take(event("session.usage_record", "e-u1",
             R"({"usage":{"model":"claude-sonnet-4","inputTokens":120,"outputTokens":9,"duration":2500,)"
             R"("numToolCalls":2,"maxPromptTokens":128000,"finishReason":"tool_calls","cacheTtlSeconds":300,)"
             R"("copilotUsage":{"totalNanoAiu":5000},"accounting":{"usageId":"u1","sourceSessionId":"sub-7"}}})"));
  take(event("session.start", "e1", "{}"));
  take(side_call("c1", R"({"prompt_tokens":10,"completion_tokens":2})",
                 R"(,"modelCallDurationMs":800,"copilotUsage":{"total_nano_aiu":70})"));
  // Stops the test here on a wrong size, since the two samples are then read by index.
  ASSERT_EQ(samples.size(), 2u);

  const UsageSample& call = samples[0];
  EXPECT_EQ(call.agent, Agent::CopilotCli);
  EXPECT_EQ(call.session, "0c1d");
  EXPECT_EQ(call.project, "/home/u/proj");
  EXPECT_EQ(call.model, "claude-sonnet-4");
  EXPECT_EQ(call.at_ms, kAtMs);
  EXPECT_EQ(call.detail.key, "cp:u1");
  EXPECT_EQ(call.detail.agent_version, "0.0.330");
  EXPECT_EQ(call.detail.source_session, "sub-7");
  EXPECT_EQ(call.detail.tool_calls, 2u);
  EXPECT_EQ(call.detail.duration_ms, 2500u);
  EXPECT_EQ(call.detail.context_window, 128000u);
  EXPECT_EQ(call.detail.stop_reason, "tool_calls");
  EXPECT_EQ(call.detail.cache_ttl_s, 300u);
  EXPECT_EQ(call.detail.vendor_credits_nano, 5000u);

  const UsageSample& side = samples[1];
  EXPECT_EQ(side.detail.kind, CallKind::Side);
  EXPECT_EQ(side.model, "gpt-5-mini");
  EXPECT_EQ(side.detail.agent_version, std::nullopt);  // the later start named no version
  EXPECT_EQ(side.detail.duration_ms, 800u);
  EXPECT_EQ(side.detail.vendor_credits_nano, 70u);
  EXPECT_EQ(side.detail.tool_calls, std::nullopt);
  // The set holds digests of the bare ids, without the "cp:" that the keys carry.
  EXPECT_TRUE(parser.seen.contains(key_hash("u1")));
  EXPECT_TRUE(parser.seen.contains(key_hash("c1")));
}

// The first folder's side call x1 comes back in the second as a usage record, and k1 as the same
// compaction. Both are dropped there, the compaction record included, so only x2 is new.
TEST(CopilotParser, OneHomesSessionFoldersShareTheCountedIds) {
  test_support::TempDir home;
  const auto state = home / ".copilot/session-state";
  test_support::write_file(state / "a/events.jsonl",
                           side_call("x1", R"({"prompt_tokens":10,"completion_tokens":2})") + "\n" +
                               compaction("k1", R"({"inputTokens":5,"outputTokens":1})") + "\n");
  // A session resumed from the first repeats its events in a folder of its own.
  test_support::write_file(state / "b/events.jsonl", usage_record("x1", R"("inputTokens":10,"outputTokens":2)") + "\n" +
                                                         compaction("k1", R"({"inputTokens":5,"outputTokens":1})") +
                                                         "\n" + usage_record("x2", R"("inputTokens":3)") + "\n");
  CopilotParser parser;
  std::vector<std::string> out;
  // The order decides who owns a shared call: a is read first, so x1 and k1 are reported under
  // [a].
  for (const char* folder : {"a", "b"}) {
    // Each folder gets its own SessionFile while the parser stays the same; that pairing is what
    // keeps sessions apart and ids shared.
    SessionFile file = SessionFile::at(state / folder / "events.jsonl");
    const std::string bytes = test_support::read_text(state / folder / "events.jsonl");
    for (std::string_view line : text::lines(bytes)) {
      for (const Record& r : parser.line(file, line)) out.push_back(describe(r));
    }
  }
  EXPECT_EQ(out, (std::vector<std::string>{"Side cp:x1 [a] 10/2/0/0/0 ctx 10", "compaction cpt:cp:k1 [a] 9000->1200",
                                           "Compaction cp:k1 [a] 5/1/0/0/0 ctx 5", "Call cp:x2 [b] 3/0/0/0/0 ctx 3"}));
}

TEST(CopilotParser, CheckpointCreditsAreClampedAndNeedASession) {
  struct Credits {
    std::string value;
    std::optional<uint64_t> nano;
  };
  // The values are spliced in as raw JSON. A fraction is cut off (1234.9 gives 1234), a negative
  // becomes 0, one too large for 64 bits becomes the maximum, and a quoted "7" is a string and
  // gives no credits.
  const Credits cases[] = {{"1234.9", 1234}, {"-5", 0}, {"1e30", UINT64_MAX}, {"\"7\"", std::nullopt}, {"7", 7}};
  for (const Credits& c : cases) {
    CopilotParser parser;
    SessionFile file{.session = "s1"};
    auto out = parser.line(
        file,
        event("session.usage_checkpoint", "p",
              fmt::format(R"({{"accountingSnapshot":{{"totalNanoAiu":{},"totalPremiumRequestCost":2.5}}}})", c.value)));
    ASSERT_EQ(out.size(), 1u) << c.value;
    const VendorTotal& total = *out[0].get<VendorTotal>();
    EXPECT_EQ(total.credits_nano, c.nano) << c.value;
    EXPECT_EQ(total.premium_requests, 2.5);
    // The snapshot names no start time, so the key ends in 0 where it would otherwise hold the
    // start in milliseconds.
    EXPECT_EQ(total.key, "vt:copilot-cli:s1:0");
  }
  CopilotParser parser;
  // Without a session the checkpoint gives no record at all, even though its snapshot is present.
  SessionFile nameless;
  EXPECT_TRUE(parser.line(nameless, event("session.usage_checkpoint", "p", R"({"accountingSnapshot":{}})")).empty());
}

// The parser is kept for both halves, so that the set's size at the end can tell whether the
// overlong line took an id.
TEST(CopilotParser, ASourceSessionThatIsTheFilesOwnIsNone) {
  CopilotParser parser;
  SessionFile file{.session = "s1"};
  auto out =
      parser.line(file, event("session.usage_record", "e1",
                              R"({"usage":{"inputTokens":3,"accounting":{"usageId":"u1","sourceSessionId":"s1"}}})"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].get<UsageSample>()->detail.source_session, std::nullopt);
  // Valid JSON padded with blanks: only its length keeps it out.
  std::string line = side_call("c1", R"({"prompt_tokens":4})");
  line.resize((size_t{64} << 20) + 1, ' ');
  EXPECT_TRUE(parser.line(file, line).empty());
  // Only u1 is in the set: a line refused for its length must not use up c1.
  EXPECT_EQ(parser.seen.size(), 1u);
}

TEST(SessionFile, ReadsTheWorkingFolderFromTheFirstCwdLine) {
  struct Yaml {
    std::string text;
    std::optional<std::string> project;
  };
  // Covers bare, single-quoted and double-quoted values, CRLF line ends, and a missing blank or
  // final line end. The first cwd line wins over /later. An indented key, an empty value and bytes
  // that are not UTF-8 all give no project.
  const Yaml cases[] = {
      {"cwd: /home/u/proj\n", "/home/u/proj"},
      {"id: x\r\ncwd: '/home/u/a b'\r\ncwd: /later\n", "/home/u/a b"},
      {"cwd:\"/q\"", "/q"},
      {"  cwd: /indented\n", std::nullopt},
      {"cwd: \"\"\n", std::nullopt},
      {"id: x\n", std::nullopt},
      {"cwd: /bad\xff\n", std::nullopt},
  };
  for (const Yaml& c : cases) {
    test_support::TempDir home;
    test_support::write_file(home / "s/workspace.yaml", c.text);
    EXPECT_EQ(SessionFile::at(home / "s/events.jsonl").project, c.project) << c.text;
  }
  // A fresh folder with no yaml in it: the session still comes from the path, and the missing file
  // is no error.
  test_support::TempDir home;
  EXPECT_EQ(SessionFile::at(home / "s/events.jsonl"), (SessionFile{.session = "s"}));
  // A folder name that is not UTF-8 gives no session, where a lossy conversion could make two
  // folders look alike.
  EXPECT_EQ(SessionFile::at(home / "bad\xff/events.jsonl").session, std::nullopt);
}

}  // namespace
}  // namespace usage::copilot
