/*
 * Feeds hand-built transcript lines to a ClaudeParser and compares the records and saved state
 * that come out with literal expectations. Assistant and interruption build the JSON text, and
 * samples_of pushes a list of such lines through one parser in order and collects the samples.
 * Because the parser remembers calls, last samples and requests from line to line, the table tests
 * build a new parser for each case, while other tests keep one parser across steps and depend on
 * the order of their lines. A few tests read or fill the parser's public maps directly, to check
 * what is remembered or to stand in for a restored state.
 */
#include "usage/claude/parser.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support/test_support.h"
#include "usage/sample/key_hash.h"

namespace usage::claude {
namespace {

// Lines in the agent's own transcript format, as small as each case needs.
struct Assistant {
  // Leave this or request_id empty to drop the member from the JSON altogether; that is how a test
  // reaches the fallback call keys.
  std::string message_id = "msg_1";
  std::string request_id = "req_1";
  std::string session = "s1";
  // Also becomes the uuid, as "u-" plus this text. Two lines with the same time are therefore the
  // same line to a key built from the uuid, and changing the time is how a test gets another uuid.
  std::string time = "2025-06-01T12:00:00.000Z";
  // Raw JSON pasted in as the whole usage object, so a test can give odd or missing members
  // without a field here for each.
  std::string usage = R"({"input_tokens":10,"output_tokens":5})";
  std::string extra_message;  // more members of the message, with a leading comma
  std::string extra_line;     // more members of the line, with a leading comma

  // Doubled braces are fmt's escape for one literal brace. The pasted members are arguments, not
  // part of the format string, so their own braces stay single. The time is passed twice, first
  // for the uuid and then for the timestamp.
  std::string text() const {
    std::string ids;
    if (!message_id.empty()) ids += fmt::format(R"("id":"{}",)", message_id);
    std::string req = request_id.empty() ? "" : fmt::format(R"("requestId":"{}",)", request_id);
    return fmt::format(
        R"({{"type":"assistant","sessionId":"{}",{}"uuid":"u-{}","timestamp":"{}","cwd":"/work/p","version":"1.0.43",)"
        R"("message":{{{}"model":"claude-x","stop_reason":"end_turn","usage":{}{}}}{}}})",
        session, req, time, time, ids, usage, extra_message, extra_line);
  }
};

// Names no message or request: the session is the one link to the call that was interrupted. The
// time is nine seconds after Assistant's default.
std::string interruption(const std::string& session = "s1") {
  return fmt::format(
      R"({{"type":"user","sessionId":"{}","timestamp":"2025-06-01T12:00:09Z","message":{{"role":"user",)"
      R"("content":[{{"type":"text","text":"[Request interrupted by user]"}}]}}}})",
      session);
}

// The parser is taken by reference, so a later call with the same parser continues from the state
// the earlier lines left. A record of another kind fails the test but the remaining lines are
// still read.
std::vector<UsageSample> samples_of(ClaudeParser& parser, const std::vector<std::string>& lines) {
  std::vector<UsageSample> out;
  for (const std::string& l : lines) {
    for (Record& r : parser.line(l)) {
      // get returns a pointer into the record, which dies with the vector that line returned, so
      // the sample is copied out here.
      if (auto* s = r.get<UsageSample>()) out.push_back(*s);
      else ADD_FAILURE() << "not a sample: " << l;
    }
  }
  return out;
}

// What one sample must hold. The five numbers of a Tokens literal are input, output, cache read,
// cache write and reasoning, as the case with cache counts shows with 1, 2, 3, 4, 7.
struct Expect {
  // What this sample adds to the totals; all zero when only the status or the tool calls changed.
  Tokens tokens;
  // The largest usage seen for the call so far, this line included.
  Tokens absolute;
  CallStatus status = CallStatus::Ok;
  // Like absolute, the running count for the call and not the growth: one tool use followed by a
  // second gives 1, then 2.
  uint64_t tool_calls = 0;
};

// The lines go through one parser; samples lists everything they must give together. A line that
// must stay silent has no entry, so it is checked through the total count.
struct Case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<Expect> samples;
};

Assistant with_usage(std::string usage) {
  Assistant a;
  a.usage = std::move(usage);
  return a;
}

TEST(ClaudeParser, FoldsTheCopiesOfAStreamedCall) {
  const std::string u10_5 = R"({"input_tokens":10,"output_tokens":5})";
  const std::string u10_40 = R"({"input_tokens":10,"output_tokens":40})";
  Assistant tool = with_usage(u10_5);
  // The tool use's id is what tells a repeated tool use from a new one: the three copies in the
  // tool case bring toolu_1 three times and toolu_2 once, and the count ends at 2.
  tool.extra_message = R"(,"content":[{"type":"tool_use","id":"toolu_1","input":{}}])";
  Assistant tool2 = tool;
  tool2.extra_message = R"(,"content":[{"type":"tool_use","id":"toolu_1"},{"type":"tool_use","id":"toolu_2"}])";
  Assistant error = with_usage(u10_5);
  error.extra_line = R"(,"isApiErrorMessage":true)";
  // With nothing to count, this line can only leave its mark on the call; the normal copy that
  // follows must then come out as Error.
  Assistant error_zero = with_usage(R"({"input_tokens":0})");
  error_zero.extra_line = R"(,"isApiErrorMessage":true)";
  Assistant no_request = with_usage(u10_5);
  // Without a request name the key falls back to session and uuid, so the shared msg_1 is not
  // enough to join these two lines.
  no_request.request_id = "";
  Assistant no_request2 = no_request;
  no_request2.time = "2025-06-01T12:00:01.000Z";  // another uuid
  // Newer versions write one line per content block, each with the whole
  // message's usage, and name the request only by its reference.
  Assistant by_ref = with_usage(u10_5);
  // The id has to go, or it would win over the reference and all these lines would share req_1.
  by_ref.request_id = "";
  by_ref.extra_line = R"(,"requestRef":"rq1")";
  Assistant by_ref_text = by_ref;
  by_ref_text.time = "2025-06-01T12:00:00.010Z";  // another uuid
  Assistant by_ref_tool = by_ref;
  by_ref_tool.time = "2025-06-01T12:00:00.020Z";
  by_ref_tool.extra_message = R"(,"content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{}}])";
  Assistant other_ref = by_ref;
  other_ref.time = "2025-06-01T12:00:01.000Z";
  // Same message id as by_ref but another reference, so only the last part of the key differs, and
  // that must be enough to keep the calls apart.
  other_ref.extra_line = R"(,"requestRef":"rq2")";

  // Growth is measured against the maximum and not against the previous copy. With outputs 40, 3,
  // 40 the last copy gives nothing; measured against the 3 it would wrongly report 37. With 5, 5,
  // 40 the sample carries 35 and the absolute 40.
  const Case cases[] = {
      {"three equal copies count once",
       {with_usage(u10_5).text(), with_usage(u10_5).text(), with_usage(u10_5).text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}}}},
      {"the copy that grew reports only the growth",
       {with_usage(u10_5).text(), with_usage(u10_5).text(), with_usage(u10_40).text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}}, {{0, 35, 0, 0, 0}, {10, 40, 0, 0, 0}}}},
      {"a smaller later copy gives nothing and keeps the maximum",
       {with_usage(u10_40).text(), with_usage(R"({"input_tokens":10,"output_tokens":3})").text(),
        with_usage(u10_40).text()},
       {{{10, 40, 0, 0, 0}, {10, 40, 0, 0, 0}}}},
      {"a new tool use on an unchanged copy reports zero tokens and one more tool call",
       {tool.text(), tool.text(), tool2.text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}, CallStatus::Ok, 1}, {{}, {10, 5, 0, 0, 0}, CallStatus::Ok, 2}}},
      {"all-zero counts give nothing",
       {with_usage(R"({"input_tokens":0,"output_tokens":0})").text(), with_usage("{}").text()},
       {}},
      {"an error copy of a counted call reports zero tokens and Error, once",
       {with_usage(u10_5).text(), error.text(), error.text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}}, {{}, {10, 5, 0, 0, 0}, CallStatus::Error}}},
      {"an error line with zero usage gives nothing but marks the call",
       {error_zero.text(), with_usage(u10_5).text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}, CallStatus::Error}}},
      {"lines without a request id are calls of their own",
       {no_request.text(), no_request2.text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}}, {{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}}}},
      {"the lines of one message keyed by its request reference count once",
       {by_ref.text(), by_ref_text.text(), by_ref_tool.text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}}, {{}, {10, 5, 0, 0, 0}, CallStatus::Ok, 1}}},
      {"another request reference is another call",
       {by_ref.text(), other_ref.text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}}, {{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}}}},
      {"an interruption gives an Aborted zero-token sample, and the call stays Aborted",
       {with_usage(u10_5).text(), interruption(), interruption(), with_usage(u10_40).text()},
       {{{10, 5, 0, 0, 0}, {10, 5, 0, 0, 0}},
        {{}, {10, 5, 0, 0, 0}, CallStatus::Aborted},
        {{0, 35, 0, 0, 0}, {10, 40, 0, 0, 0}, CallStatus::Aborted}}},
      {"an interruption in a session without a sample gives nothing", {interruption("other")}, {}},
      {"cache counts and reasoning",
       {with_usage(R"({"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,)"
                   R"("cache_creation_input_tokens":4,"output_tokens_details":{"thinking_tokens":7}})")
            .text(),
        with_usage(R"({"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,)"
                   R"("cache_creation_input_tokens":4,"output_tokens_details":{"thinking_tokens":9}})")
            .text()},
       {{{1, 2, 3, 4, 7}, {1, 2, 3, 4, 7}}, {{0, 0, 0, 0, 2}, {1, 2, 3, 4, 9}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Most cases reuse msg_1 and req_1, so a parser kept from the case before would fold their
    // lines into calls it already knows.
    ClaudeParser parser;
    const auto got = samples_of(parser, c.lines);
    // Has to stop the test on a mismatch, since the loop below indexes the expected samples by the
    // position of the real ones.
    ASSERT_EQ(got.size(), c.samples.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].tokens, c.samples[i].tokens);
      EXPECT_EQ(got[i].detail.absolute, c.samples[i].absolute);
      EXPECT_EQ(got[i].detail.status, c.samples[i].status);
      EXPECT_EQ(got[i].detail.tool_calls, c.samples[i].tool_calls);
      EXPECT_EQ(got[i].detail.key.starts_with("cc:"), true);
    }
  }
}

TEST(ClaudeParser, FillsTheSampleFromTheLine) {
  ClaudeParser parser;
  // Must come before the message: the duration is found by looking up the time remembered for rq9.
  // From 11:59:58.500 to 12:00:00.000 is 1500 ms.
  parser.line(R"({"type":"api-request","id":"rq9","timestamp":"2025-06-01T11:59:58.500Z"})");
  // The two cache lifetimes add up to the cache write total, 30 + 90 = 120, so the split can be
  // taken as given. The tier is a made-up word, to see what becomes of a value that is not known.
  Assistant a = with_usage(
      R"({"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,"cache_creation_input_tokens":120,)"
      R"("cache_creation":{"ephemeral_5m_input_tokens":30,"ephemeral_1h_input_tokens":90},"speed":"fast",)"
      R"("service_tier":"weird","inference_geo":"","server_tool_use":{"web_search_requests":2,"web_fetch_requests":1}})");
  // The request id stays as well, so the line shows both uses at once: the key takes req_1, while
  // the duration is looked up by rq9.
  a.extra_line = R"(,"requestRef":"rq9")";
  const auto got = samples_of(parser, {a.text()});
  ASSERT_EQ(got.size(), 1u);
  const UsageSample& s = got[0];
  EXPECT_EQ(s.agent, Agent::ClaudeCode);
  EXPECT_EQ(s.session, "s1");
  EXPECT_EQ(s.model, "claude-x");
  // 2025-06-01T12:00:00Z in milliseconds since the Unix epoch.
  EXPECT_EQ(s.at_ms, 1748779200000);
  EXPECT_EQ(s.project, "/work/p");
  EXPECT_EQ(s.account, std::nullopt);
  EXPECT_EQ(s.detail.key, "cc:msg_1:req_1");
  EXPECT_EQ(s.detail.cache_write_short, 30u);
  EXPECT_EQ(s.detail.cache_write_long, 90u);
  EXPECT_EQ(s.detail.agent_version, "1.0.43");
  EXPECT_EQ(s.detail.duration_ms, 1500u);
  // Input, cache read and cache write together: 10 + 100 + 120 = 230. The 5 output tokens are not
  // part of it.
  EXPECT_EQ(s.detail.context_tokens, 230u);
  EXPECT_EQ(s.detail.stop_reason, "end_turn");
  EXPECT_EQ(s.detail.speed, "fast");
  // An unknown tier is folded into one fixed word instead of being passed through.
  EXPECT_EQ(s.detail.service_tier, "other");
  EXPECT_EQ(s.detail.inference_geo, "");
  EXPECT_EQ(s.detail.web_search_requests, 2u);
  EXPECT_EQ(s.detail.web_fetch_requests, 1u);
  EXPECT_EQ(s.detail.context_window, std::nullopt);
  // The remembered sample is the reported one in full; a later interruption in this session is
  // built on it.
  EXPECT_EQ(parser.last.at("s1"), s);
}

TEST(ClaudeParser, KeysACallByItsRequestIdElseItsRequestReference) {
  Assistant both = with_usage(R"({"input_tokens":1})");
  both.extra_line = R"(,"requestRef":"rq9")";
  Assistant ref = both;
  ref.request_id = "";
  Assistant neither = with_usage(R"({"input_tokens":1})");
  neither.request_id = "";
  // Still has its request reference, yet a call key needs the message id too, so the key falls
  // back to the line's own.
  Assistant no_message_id = ref;
  no_message_id.message_id = "";
  const std::pair<Assistant, std::string> cases[] = {
      {both, "cc:msg_1:req_1"},
      {ref, "cc:msg_1:rq9"},
      {neither, "cc:s1:u-2025-06-01T12:00:00.000Z"},
      {no_message_id, "cc:s1:u-2025-06-01T12:00:00.000Z"},
  };
  for (const auto& [line, key] : cases) {
    // The last two cases end in the same key, so with a shared parser the second would count as a
    // repeat and give no sample.
    ClaudeParser parser;
    const auto got = samples_of(parser, {line.text()});
    ASSERT_EQ(got.size(), 1u) << key;
    EXPECT_EQ(got[0].detail.key, key);
  }
}

// A state saved before calls were keyed by their request reference holds
// one call per line of such a message. Reading those lines again (a file
// rewritten, read from its start) counts none of them a second time, and
// later copies of the call count only what grew.
TEST(ClaudeParser, LinesCountedAloneInAnOlderStateAreNotCountedAgain) {
  // The three lines share msg_1 and rq1 but have three different uuids, so they are one call by
  // reference and three by their own keys.
  Assistant text = with_usage(R"({"input_tokens":10,"output_tokens":5})");
  text.request_id = "";
  text.extra_line = R"(,"requestRef":"rq1")";
  Assistant tool = text;
  tool.time = "2025-06-01T12:00:00.020Z";
  tool.extra_message = R"(,"content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{}}])";
  Assistant grown = text;
  grown.time = "2025-06-01T12:00:00.040Z";
  grown.usage = R"({"input_tokens":10,"output_tokens":8})";

  ClaudeParser parser;
  // What the older parser kept for the two lines: a call under each line's
  // own key, with its whole usage and tool uses.
  CallState alone;
  alone.absolute = Tokens{10, 5, 0, 0, 0};
  alone.last_ms = 1748779200000;
  // Stores a copy, so the changes to alone below do not reach this entry. The key text is what
  // line_key_text gives for the line: session, then uuid.
  parser.calls[key_hash("cc:s1:u-2025-06-01T12:00:00.000Z")] = alone;
  // Added only after the first entry was stored, because the text line had no tool use of its own.
  alone.tools.insert(key_hash("toolu_1"));
  alone.last_ms = 1748779200020;
  parser.calls[key_hash("cc:s1:u-2025-06-01T12:00:00.020Z")] = alone;

  // The text line comes round a second time to show that it stays silent both when its saved call
  // is first met and when the call under the new key already exists.
  EXPECT_TRUE(samples_of(parser, {text.text(), tool.text(), text.text()}).empty());
  const CallState& call = parser.calls.at(key_hash("cc:msg_1:rq1"));
  // The two saved entries describe the same usage, so they must merge to 10 and 5; adding them up
  // would give 20 and 10.
  EXPECT_EQ(call.absolute, (Tokens{10, 5, 0, 0, 0}));
  EXPECT_EQ(call.tools.size(), 1u);
  // This uuid has no saved entry, so its growth is measured against the merged call alone: 8 - 5 =
  // 3 output tokens.
  const auto later = samples_of(parser, {grown.text()});
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].tokens, (Tokens{0, 3, 0, 0, 0}));
  EXPECT_EQ(later[0].detail.key, "cc:msg_1:rq1");
  // The grown line holds no tool use; the 1 is carried over from the saved entry of the tool line.
  EXPECT_EQ(later[0].detail.tool_calls, 1u);

  // Lines with a request id were keyed by it then too: their saved calls
  // still dedupe as before.
  ClaudeParser old_keys;
  Assistant with_id = with_usage(R"({"input_tokens":10,"output_tokens":5})");
  // Saved under the very key the line still gets today, so the plain comparison with the stored
  // maximum is enough and there is nothing to merge.
  old_keys.calls[key_hash("cc:msg_1:req_1")] = CallState{.absolute = {10, 5, 0, 0, 0}, .last_ms = 1748779200000};
  EXPECT_TRUE(samples_of(old_keys, {with_id.text()}).empty());
}

// Both lifetimes are present but zero while the total is 120, so they do not account for the
// writes. The whole 120 is then put down as short-lived rather than lost.
TEST(ClaudeParser, SplitsCacheWritesOnlyWhenTheLifetimesSayHow) {
  ClaudeParser parser;
  const auto got = samples_of(
      parser, {with_usage(R"({"cache_creation_input_tokens":120,"cache_creation":{"ephemeral_5m_input_tokens":0,)"
                          R"("ephemeral_1h_input_tokens":0}})")
                   .text()});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].detail.cache_write_short, 120u);
  EXPECT_EQ(got[0].detail.cache_write_long, 0u);
}

TEST(ClaudeParser, SyntheticMessagesAreErrorsWithoutAModel) {
  ClaudeParser parser;
  std::string line = with_usage(R"({"input_tokens":3})").text();
  // Replaces the eight characters of "claude-x", which appears in the line only as the model.
  line.replace(line.find("claude-x"), 8, "<synthetic>");
  const auto got = samples_of(parser, {line});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].model, std::nullopt);
  EXPECT_EQ(got[0].detail.status, CallStatus::Error);
}

TEST(ClaudeParser, RemembersAtMostSoManyRequests) {
  ClaudeParser parser;
  // Each call remembers one more request; the line itself gives no record, so the result is
  // dropped.
  auto request = [&](int i, const char* time) {
    parser.line(fmt::format(R"({{"type":"api-request","id":"rq{}","timestamp":"{}"}})", i, time));
  };
  // First in, and so the oldest and the first to be evicted.
  request(0, "2025-06-01T12:00:00Z");
  Assistant late = with_usage(R"({"input_tokens":1})");
  late.extra_line = R"(,"requestRef":"rq0")";
  late.time = "2025-06-01T11:00:00Z";  // before its request: no duration
  // Keeps this call apart from the one at the end of the test, which uses msg_1; under one key the
  // equal usage would give no second sample.
  late.message_id = "early";
  EXPECT_EQ(samples_of(parser, {late.text()}).at(0).detail.duration_ms, std::nullopt);
  // With rq0 that makes 4097 requests, one more than the limit, so exactly rq0 has to go.
  for (int i = 1; i <= 4096; ++i) request(i, "2025-06-01T12:00:00Z");
  EXPECT_EQ(parser.requests.size(), kMaxRequests);
  // The map and the order queue must shrink together, or an id could remain in one with no partner
  // in the other.
  EXPECT_EQ(parser.request_order.size(), kMaxRequests);
  Assistant after = with_usage(R"({"input_tokens":1})");
  after.extra_line = R"(,"requestRef":"rq0")";
  // One second after rq0, so a duration of 1000 ms would appear if rq0 were still remembered; its
  // absence shows the eviction.
  after.time = "2025-06-01T12:00:01Z";
  EXPECT_EQ(samples_of(parser, {after.text()}).at(0).detail.duration_ms, std::nullopt);
}

TEST(ClaudeParser, CostStateGivesTheVendorTotalAndTheSessionCost) {
  ClaudeParser parser;
  // The models are given as zz before aa, and one of them has no token counts, to check the order
  // and the defaults of the result.
  auto records = parser.line(
      R"({"type":"cost-state","sessionId":"s1","totalCostUSD":1.25,"startTime":1000,"totalDuration":500,)"
      R"("hasUnknownModelCost":true,"modelUsage":{"zz":{"inputTokens":1,"outputTokens":2,"cacheReadInputTokens":3,)"
      R"("cacheCreationInputTokens":4,"thinkingTokens":5,"webSearchRequests":2},"aa":{"webSearchRequests":3}}})");
  ASSERT_EQ(records.size(), 2u);
  const auto* total = records[0].get<VendorTotal>();
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->key, "vt:claude-code:s1:1000");
  EXPECT_EQ(total->run_start_ms, 1000);
  // The end is the start plus the duration: 1000 + 500.
  EXPECT_EQ(total->at_ms, 1500);
  EXPECT_EQ(total->cost_usd, 1.25);
  EXPECT_TRUE(total->has_unknown_model_cost);
  // Summed over the models, 2 + 3.
  EXPECT_EQ(total->web_search_requests, 5u);
  ASSERT_EQ(total->models.size(), 2u);
  // Ordered by model name and not as the line lists them, which makes the result independent of
  // the JSON's member order.
  EXPECT_EQ(total->models[0].first, "aa");
  EXPECT_EQ(total->models[1].second, (Tokens{1, 2, 3, 4, 5}));
  EXPECT_EQ(total->all, std::nullopt);
  const auto* cost = records[1].get<SessionCost>();
  ASSERT_NE(cost, nullptr);
  EXPECT_EQ(cost->start_ms, 1000);
  EXPECT_EQ(cost->end_ms, 1500);
  EXPECT_EQ(cost->models, total->models);

  // Without modelUsage there is no vendor total to give, only the session's cost; the missing
  // start time reads as 0.
  auto bare = parser.line(R"({"type":"cost-state","sessionId":"s2","totalCostUSD":2})");
  ASSERT_EQ(bare.size(), 1u);
  ASSERT_NE(bare[0].get<SessionCost>(), nullptr);
  EXPECT_EQ(bare[0].get<SessionCost>()->cost_usd, 2.0);
  EXPECT_EQ(bare[0].get<SessionCost>()->start_ms, 0);
  // One model with an empty object is enough for a vendor total, and the missing start time
  // becomes the 0 at the end of its key.
  auto no_start = parser.line(R"({"type":"cost-state","sessionId":"s3","totalCostUSD":2,"modelUsage":{"m":{}}})");
  ASSERT_EQ(no_start.size(), 2u);
  EXPECT_EQ(no_start[0].get<VendorTotal>()->key, "vt:claude-code:s3:0");
  // The session and the cost are both required; a line lacking either gives neither record.
  EXPECT_TRUE(parser.line(R"({"type":"cost-state","totalCostUSD":2})").empty());
  EXPECT_TRUE(parser.line(R"({"type":"cost-state","sessionId":"s3"})").empty());
  // Times at the edge of the range saturate instead of wrapping.
  auto edge = parser.line(
      R"({"type":"cost-state","sessionId":"s4","totalCostUSD":0,"startTime":9223372036854775807,"totalDuration":5})");
  ASSERT_EQ(edge.size(), 1u);
  EXPECT_EQ(edge[0].get<SessionCost>()->end_ms, INT64_MAX);
}

// The boundary's key is built from its uuid, so a line without one gives nothing, whereas missing
// metadata only leaves the token counts unset.
TEST(ClaudeParser, CompactionBoundaries) {
  ClaudeParser parser;
  auto with = parser.line(
      R"({"type":"system","subtype":"compact_boundary","uuid":"u7","sessionId":"s1",)"
      R"("timestamp":"2025-06-01T12:00:00Z","compactMetadata":{"preTokens":900,"postTokens":100}})");
  ASSERT_EQ(with.size(), 1u);
  const auto* c = with[0].get<Compaction>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->key, "cpt:cc:u7");
  EXPECT_EQ(c->pre_tokens, 900u);
  EXPECT_EQ(c->post_tokens, 100u);
  auto without = parser.line(
      R"({"type":"system","subtype":"compact_boundary","uuid":"u8","sessionId":"s1","timestamp":"2025-06-01T12:00:00Z"})");
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0].get<Compaction>()->pre_tokens, std::nullopt);
  EXPECT_TRUE(parser.line(R"({"type":"system","subtype":"compact_boundary","sessionId":"s1",)"
                          R"("timestamp":"2025-06-01T12:00:00Z"})")
                  .empty());
}

struct ProbeCase {
  const char* name;
  std::string line;
  // How many records of whatever kind the line must give.
  size_t records;
};

TEST(ClaudeParser, ReadsOnlyLinesThatPassTheProbe) {
  std::string spaced = with_usage(R"({"input_tokens":4})").text();
  // The nine characters replaced are the marker with its quotes, colon and brace. All three
  // variants stay valid JSON, so only the probe can tell them apart.
  spaced.replace(spaced.find(R"("usage":{)"), 9, R"("usage": {)");
  std::string before = with_usage(R"({"input_tokens":4})").text();
  before.replace(before.find(R"("usage":{)"), 9, R"("usage" :{)");
  std::string two = with_usage(R"({"input_tokens":4})").text();
  two.replace(two.find(R"("usage":{)"), 9, R"("usage":  {)");
  // Builds a line of exactly the size asked for by filling the pad member. The size must be at
  // least that of head and tail together, as the unsigned subtraction would otherwise wrap round
  // to a huge count.
  auto cost_line = [](size_t size) {
    std::string head = R"({"type":"cost-state","sessionId":"s1","totalCostUSD":1,"pad":")";
    std::string tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  const ProbeCase cases[] = {
      {"one space after the colon is read", spaced, 1},
      {"a space before the colon is not", before, 0},
      {"two spaces after it are not", two, 0},
      {"a cost-state line of 65,535 bytes is read", cost_line(65535), 1},
      {"one of 65,536 bytes is not", cost_line(65536), 0},
      {"an api-request with spaces is not read",
       R"({"type": "api-request","id":"x","timestamp":"2025-06-01T12:00:00Z"})", 0},
      {"a quoted usage marker in a user line is read and gives nothing",
       R"({"type":"user","message":{"content":"see \"usage\":{ here"}})", 0},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClaudeParser parser;
    EXPECT_EQ(parser.line(c.line).size(), c.records);
  }
}

// Lines of kinds that carry no usage, as Claude Code 2.1.358 writes them
// between its messages: each gives nothing and leaves the state alone.
TEST(ClaudeParser, LineKindsWithoutUsageAreSkippedSilently) {
  // Several of these come close to a wanted kind: types that begin with "api-request" but are not
  // that type, and a "system" line with another subtype than the compaction boundary.
  const char* const lines[] = {
      R"({"type":"mode","mode":"normal","sessionId":"bdc04591-22bb-455a-9258-7827f90079b2"})",
      R"({"type":"permission-mode","permissionMode":"auto","sessionId":"bdc04591-22bb-455a-9258-7827f90079b2"})",
      R"({"type":"api-request-route","provider":"customEndpoint","credential":"key","sessionId":"bdc04591-22bb-455a-9258-7827f90079b2"})",
      R"({"type":"api-request-shape","sessionId":"bdc04591-22bb-455a-9258-7827f90079b2","shapeHash":"2221d9c0","timestamp":"2026-12-28T16:31:14.395Z","version":"2.1.358","shape":{"system":[{"type":"text","text":"You are Claude Code."}]}})",
      R"({"type":"api-request-blob","sessionId":"bdc04591-22bb-455a-9258-7827f90079b2","hash":"dc97e803","message":{"role":"user","content":[{"type":"text","text":"<system-reminder>context</system-reminder>"}]}})",
      R"({"type":"atis-latch","atis":"","sessionId":"bdc04591-22bb-455a-9258-7827f90079b2"})",
      R"({"type":"tools-used","tools":["Bash"],"sessionId":"bdc04591-22bb-455a-9258-7827f90079b2"})",
      R"({"type":"last-prompt","lastPrompt":"Please RUN a command TWICE","leafUuid":"0445dc37-8780-458f-844d-abba029c3981","sessionId":"bdc04591-22bb-455a-9258-7827f90079b2"})",
      R"({"type":"queue-operation","operation":"enqueue","timestamp":"2026-12-28T16:29:40.401Z","sessionId":"acfcec43-fc14-477f-b317-a4a2509f39ef","content":"Please RUN a command TWICE"})",
      R"({"type":"file-history-snapshot","messageId":"5ca2cb09-7cf5-4576-b025-7b690f6c47f1","snapshot":{"messageId":"5ca2cb09-7cf5-4576-b025-7b690f6c47f1","trackedFileBackups":{},"timestamp":"2026-12-28T16:31:14.313Z"},"isSnapshotUpdate":false})",
      R"({"type":"ai-title","aiTitle":"stand-in","sessionId":"c9b8b79e-eeaf-40dc-b782-da02e1fe5083"})",
      R"({"type":"call-started","sessionId":"c9b8b79e-eeaf-40dc-b782-da02e1fe5083","timestamp":"2026-12-28T17:05:30.654Z","toolUseId":"toolu_standin000000000000000000000002","name":"Bash","input":{"command":"touch made-by-claude.txt","description":"Run the command the prompt names"},"promptUuid":"d0d8e409-85ff-4c03-9a03-954ba5837492","lastRowUuid":"d0d8e409-85ff-4c03-9a03-954ba5837492"})",
      R"({"parentUuid":"73b0ea5e-f278-4d5c-9002-9dadf183bb21","isSidechain":false,"type":"system","subtype":"turn_duration","durationMs":256,"messageCount":20,"timestamp":"2026-12-28T16:31:14.556Z","uuid":"9b239cf7-3c1f-4f4c-acb6-a7fd941aa4a5","isMeta":false,"userType":"external","entrypoint":"cli","cwd":"/tmp/usage-rec/proj","sessionId":"bdc04591-22bb-455a-9258-7827f90079b2","version":"2.1.358","gitBranch":"master"})",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // A new parser for each line, so that an entry left behind is blamed on the line that made it.
    ClaudeParser parser;
    EXPECT_TRUE(parser.line(line).empty());
    EXPECT_TRUE(parser.calls.empty());
    EXPECT_TRUE(parser.last.empty());
    EXPECT_TRUE(parser.requests.empty());
  }
}

TEST(ClaudeParser, AnInterruptionAfterAToolResultGivesNothing) {
  ClaudeParser parser;
  // Gives the session a last sample. Without it an interruption gives nothing anyway, and the
  // check below would prove nothing.
  samples_of(parser, {with_usage(R"({"input_tokens":4})").text()});
  // Ends in the same interruption text, but a tool result comes first in the content, and that
  // alone must keep it from counting.
  EXPECT_TRUE(parser.line(R"({"type":"user","sessionId":"s1","message":{"content":[{"type":"tool_result"},)"
                          R"({"type":"text","text":"[Request interrupted by user]"}]}})")
                  .empty());
  // The same text as a plain string instead of a list does count, which also shows that the line
  // before left the last sample usable.
  EXPECT_EQ(parser.line(R"({"type":"user","sessionId":"s1","message":{"content":"[Request interrupted by user]"}})")
                .size(),
            1u);
}

TEST(ClaudeParser, BrokenUtf8BecomesReplacementCharacters) {
  ClaudeParser parser;
  Assistant a = with_usage(R"({"input_tokens":4})");
  std::string line = a.text();
  // Two separate errors: 0xFF can't occur in UTF-8, and 0xC3 opens a two-byte sequence that the
  // closing quote cuts short. Each becomes one U+FFFD, and the quote has to survive or the JSON
  // would break.
  line.replace(line.find("/work/p"), 7, "/work/\xFF\xC3");
  const auto got = samples_of(parser, {line});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].project, "/work/\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ClaudeParser, HostileLinesGiveNothingAndLeaveTheStateAlone) {
  ClaudeParser parser;
  // Holds the usage marker so that the probe lets it through to the JSON reader, which then meets
  // 500,000 open brackets; a reader that recursed for each without a limit would run out of stack.
  const std::string deep = R"({"type":"assistant","usage":{},"x":)" + std::string(500000, '[') + "}";
  EXPECT_TRUE(parser.line(deep).empty());
  std::string huge = with_usage(R"({"input_tokens":4})").text();
  // Goes in right after the opening brace, so the line stays valid JSON with usable usage. The
  // padding alone is as long as the limit, so the length is the only reason to skip it.
  huge.insert(1, R"("pad":")" + std::string(kMaxLineBytes, 'x') + R"(",)");
  EXPECT_TRUE(parser.line(huge).empty());
  // Token counts are whole numbers; a fraction is not rounded but makes the line give nothing.
  EXPECT_TRUE(parser.line(R"({"type":"assistant","message":{"usage":{"input_tokens":1.5}}})").empty());
  EXPECT_TRUE(parser.calls.empty());
  EXPECT_TRUE(parser.last.empty());
}

// A subagent's transcript sits in its own file under the parent session; its
// lines go through the same parser as the parent's. The parser counts its
// calls like any others; charging them to the parent is the scanner's part.
TEST(ClaudeParser, SubagentFileLinesAreCallsOfTheirOwn) {
  test_support::TempDir home;
  const auto parent = home / "projects/-work-p/s1.jsonl";
  const auto subagent = home / "projects/-work-p/s1/subagents/agent-a1.jsonl";
  Assistant p = with_usage(R"({"input_tokens":10,"output_tokens":5})");
  Assistant sa = with_usage(R"({"input_tokens":7,"output_tokens":3})");
  sa.message_id = "msg_sub";
  sa.request_id = "req_sub";
  // Marks the line as a subagent's, while its sessionId stays the parent's s1.
  sa.extra_line = R"(,"isSidechain":true,"agentId":"a1")";
  test_support::write_file(parent, p.text() + "\n");
  // Written twice so that the folding of copies is checked for a subagent's call too.
  test_support::write_file(subagent, sa.text() + "\n" + sa.text() + "\n");
  ClaudeParser parser;
  std::vector<UsageSample> got;
  for (const auto& file : {parent, subagent}) {
    std::string all = test_support::read_text(file);
    size_t at = 0;
    // Splits at each newline and passes the line without it. Text after the last newline would not
    // be fed, which is why both files are written with a closing one.
    for (size_t nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1) {
      for (auto& r : parser.line(std::string_view(all).substr(at, nl - at))) got.push_back(*r.get<UsageSample>());
    }
  }
  // Three lines but two samples: the subagent's second copy brought no growth.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].detail.key, "cc:msg_sub:req_sub");
  EXPECT_EQ(got[1].session, "s1");
  EXPECT_EQ(got[1].tokens, (Tokens{7, 3, 0, 0, 0}));
  // Left unset here, since a single line does not settle which session should be charged.
  EXPECT_EQ(got[1].detail.source_session, std::nullopt);
}

TEST(ClaudeParser, ForgetBeforeKeepsWhatIsAtTheCutoff) {
  ClaudeParser parser;
  Assistant old = with_usage(R"({"input_tokens":1})");
  // One second after the epoch, 1000 in milliseconds, so the cutoff can be a small round number.
  old.time = "1970-01-01T00:00:01Z";
  old.session = "old";
  Assistant kept = with_usage(R"({"input_tokens":1})");
  kept.time = "1970-01-01T00:00:02Z";
  // Another message id, as both lines have the same request id and would otherwise be one call,
  // last seen at 2000.
  kept.message_id = "msg_2";
  samples_of(parser, {old.text(), kept.text()});
  // At time 0, well before the cutoff, and still kept, because requests are limited by number and
  // not by age.
  parser.line(R"({"type":"api-request","id":"r","timestamp":"1970-01-01T00:00:00Z"})");
  // Equal to the time of the second call: 1000 is dropped and 2000 stays, so the comparison has to
  // be strict.
  parser.forget_before(2000);
  EXPECT_EQ(parser.calls.size(), 1u);
  EXPECT_EQ(parser.last.size(), 1u);
  EXPECT_TRUE(parser.last.contains("s1"));
  EXPECT_EQ(parser.requests.size(), 1u);
}

}  // namespace
}  // namespace usage::claude
