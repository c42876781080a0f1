/*
 * Checks read_line from outside: which lines it refuses, and what a Line holds for those it
 * accepts. One table covers acceptance alone, the tests after it look at single members, and the
 * last one drives nesting up to kMaxSkipDepth and far past it. The texts in a Line are views, so
 * the line read, a literal or a named string, outlives each look at the result.
 */
#include "usage/claude/records.h"

#include <string>

#include <gtest/gtest.h>

namespace usage::claude {
namespace {

// A whole transcript line and whether read_line gives a Line for it; what that Line holds is left
// to the later tests.
struct Case {
  std::string line;
  bool readable;
};

TEST(ClaudeRecords, RefusesWrongTypesAnywhereAndSkipsUnknownKeys) {
  // A null is taken as absent for message, modelUsage and a block's text, but refused for a count
  // or a flag. Counts must be plain unsigned integers: 18446744073709551615 is the largest
  // uint64_t and passes, one more is refused, and so is 5e2 although it equals 500. "Type" and
  // "TYPE" are unknown keys, so they neither clash nor have a type to keep. Skipped values are not
  // stored but must still be good JSON, hence the refusals of tru, 01 and a raw tab.
  const Case cases[] = {
      {"{}", true},
      {"", false},
      {"   \t", false},
      {"{}  \t", true},
      {"{}{}", false},
      {"{},", false},
      {"[]", false},
      {"\"x\"", false},
      {R"({"message":null})", true},
      {R"({"message":"hi"})", false},
      {R"({"message":{"usage":{"input_tokens":null}}})", false},
      {R"({"message":{"usage":{"input_tokens":-1}}})", false},
      {R"({"message":{"usage":{"input_tokens":1.5}}})", false},
      {R"({"message":{"usage":{"input_tokens":5e2}}})", false},
      {R"({"message":{"usage":{"input_tokens":"5"}}})", false},
      {R"({"message":{"usage":{"input_tokens":18446744073709551616}}})", false},
      {R"({"message":{"usage":{"input_tokens":18446744073709551615}}})", true},
      {R"({"message":{"usage":{},"usage":{}}})", false},
      {R"({"type":"a","type":"a"})", false},
      {R"({"Type":"a","TYPE":1})", true},
      {R"({"isApiErrorMessage":null})", false},
      {R"({"isApiErrorMessage":1})", false},
      {R"({"startTime":1.5})", false},
      {R"({"startTime":-3})", true},
      {R"({"totalCostUSD":"1"})", false},
      {R"({"modelUsage":null})", true},
      {R"({"modelUsage":[]})", false},
      {R"({"modelUsage":{"m":null}})", false},
      {R"({"modelUsage":{"m":{"inputTokens":1,"extra":[1,{"a":2}]}}})", true},
      {R"({"message":{"content":5}})", false},
      {R"({"message":{"content":true}})", false},
      {R"({"message":{"content":[null]}})", false},
      {R"({"message":{"content":[1]}})", false},
      {R"({"message":{"content":{"type":"x","any":[1]}}})", true},
      {R"({"message":{"content":[{"text":5}]}})", false},
      {R"({"message":{"content":[{"text":{}}]}})", false},
      {R"({"message":{"content":[{"text":null}]}})", true},
      {R"({"unknown":[[[[{"a":[1,2,{"b":null}]}]]]],"type":"x"})", true},
      {R"({"unknown":{"a":1,}})", false},
      {R"({"unknown":[1 2]})", false},
      {R"({"unknown":tru})", false},
      {R"({"unknown":01})", false},
      {R"({"unknown":"\x"})", false},
      {"{\"unknown\":\"a\tb\"}", false},
      {R"({"type":"\ud800"})", false},
      {R"({"type":"\ud83d\ude00"})", true},
      {R"({"type":"a")", false},
      {R"({"type" "a"})", false},
  };
  for (const Case& c : cases) {
    // Puts the line itself in a failure's message, since all cases share one expectation.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read_line(c.line).has_value(), c.readable);
  }
}

TEST(ClaudeRecords, EmptyObjectGivesEmptyLine) {
  auto line = read_line("{}");
  ASSERT_TRUE(line);
  // Optional members tell an absent key from a given value, so none may be set here; the two flags
  // are plain bools and read as false.
  EXPECT_FALSE(line->type || line->sessionId || line->timestamp || line->message || line->compactMetadata ||
               line->totalCostUSD || line->startTime || line->modelUsage);
  EXPECT_FALSE(line->isApiErrorMessage || line->hasUnknownModelCost);
}

TEST(ClaudeRecords, ReadsAFullAssistantLine) {
  auto line = read_line(
      R"({"type":"assistant","sessionId":"s1","timestamp":"2025-06-01T12:34:56Z","requestId":"r1",)"
      R"("message":{"id":"m1","model":"m","stop_reason":"end_turn","content":[{"type":"tool_use","id":"t1"},)"
      R"({"type":"text","text":"[Request interrupted by user for tool use]"}],)"
      R"("usage":{"input_tokens":10,"output_tokens":5,"cache_creation":{},"service_tier":"standard",)"
      R"("server_tool_use":{"web_search_requests":2,"web_fetch_requests":3},"output_tokens_details":{"thinking_tokens":4}}},)"
      R"("type2":1,"cwd":"/w\u00e9"})");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->type, "assistant");
  // The escape comes out as its two UTF-8 bytes, so this text is a view into the Line's own
  // unescaped list, not into the line read.
  EXPECT_EQ(line->cwd, "/w\xC3\xA9");
  ASSERT_TRUE(line->message && line->message->usage);
  const Usage& u = *line->message->usage;
  EXPECT_EQ(u.input_tokens, 10u);
  EXPECT_EQ(u.output_tokens, 5u);
  // An empty object is present with zero counts, unlike speed below, whose key is absent.
  ASSERT_TRUE(u.cache_creation);
  EXPECT_EQ(u.cache_creation->ephemeral_5m_input_tokens, 0u);
  EXPECT_EQ(u.server_tool_use->web_fetch_requests, 3u);
  EXPECT_EQ(u.output_tokens_details->thinking_tokens, 4u);
  EXPECT_FALSE(line->message->usage->speed);
  ASSERT_EQ(line->message->content.size(), 2u);
  EXPECT_EQ(line->message->content[0].id, "t1");
  EXPECT_FALSE(line->message->content[0].interrupted);
  EXPECT_TRUE(line->message->content[1].interrupted);
}

TEST(ClaudeRecords, ReadsCostStateAndCompactionMembers) {
  auto line = read_line(
      R"({"totalCostUSD":3,"startTime":1000,"totalDuration":500,"compactMetadata":{"preTokens":null,"postTokens":7},)"
      R"("modelUsage":{"zeta":{"inputTokens":1},"alpha":{"inputTokens":2},"zeta":{"inputTokens":9}}})");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->totalCostUSD, 3.0);
  EXPECT_EQ(line->startTime, 1000);
  // A null count reads as absent, not as zero.
  EXPECT_FALSE(line->compactMetadata->preTokens);
  EXPECT_EQ(line->compactMetadata->postTokens, 7u);
  // The name zeta is given twice, so two names remain: alpha sorts first although zeta leads on
  // the line, and the later 9 replaces the 1.
  ASSERT_EQ(line->modelUsage->size(), 2u);
  EXPECT_EQ(line->modelUsage->begin()->first, "alpha");
  EXPECT_EQ(line->modelUsage->at("zeta").inputTokens, 9u);
}

TEST(ClaudeRecords, ContentAsAStringIsOneTextBlock) {
  auto interrupted = read_line(R"({"message":{"content":"[Request interrupted by user]"}})");
  ASSERT_TRUE(interrupted);
  ASSERT_EQ(interrupted->message->content.size(), 1u);
  EXPECT_EQ(interrupted->message->content[0].type, "text");
  EXPECT_TRUE(interrupted->message->content[0].interrupted);
  // This text is 27 bytes, one short of the marker, so a partial match must not count.
  auto short_text = read_line(R"({"message":{"content":"[Request interrupted by use"}})");
  EXPECT_FALSE(short_text->message->content[0].interrupted);
  auto later = read_line(R"({"message":{"content":"x [Request interrupted by user"}})");
  EXPECT_FALSE(later->message->content[0].interrupted);
}

// A hostile line nests far deeper than any stack would take recursively.
TEST(ClaudeRecords, DeepNestingIsRefusedWithoutACrash) {
  // The brackets balance, so depth is the only ground for refusing this line.
  const std::string deep = R"({"x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}";
  EXPECT_FALSE(read_line(deep));
  // Exactly kMaxSkipDepth arrays still pass: the depth counts the skipped value's own nesting, not
  // the object around it.
  const std::string allowed = R"({"x":)" + std::string(kMaxSkipDepth, '[') + std::string(kMaxSkipDepth, ']') + "}";
  EXPECT_TRUE(read_line(allowed));
  // The same with objects, whose nesting passes through keys.
  const std::string objects = [] {
    std::string s = R"({"x":)";
    for (int i = 0; i < 100000; ++i) s += R"({"a":)";
    s += "1" + std::string(100000, '}') + "}";
    return s;
  }();
  EXPECT_FALSE(read_line(objects));
}

}  // namespace
}  // namespace usage::claude
