/*
 * Checks the sample vocabulary: token arithmetic, enumeration names, record times, the lenient
 * member readers and the saved form of a sample. The reader tests run tables of small JSON texts
 * through several ways of reading, the parsed document by name, the one-pass lookup and for single
 * members the tree, and expect them to agree. The last test writes a sample, reads it back and
 * compares the two.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/document.h"
#include "platform/json/tree.h"
#include "usage/sample/members.h"
#include "usage/sample/record.h"
#include "usage/sample/sample.h"
#include "usage/sample/tokens.h"

namespace usage {
namespace {

TEST(Tokens, TotalLeavesReasoningOut) {
  // 1 + 2 + 3 + 4 = 10; the 100 in the reasoning place would show at once if it were added.
  EXPECT_EQ((Tokens{1, 2, 3, 4, 100}).total(), 10u);
}

TEST(Tokens, SinceSaturatesEachFieldOnItsOwn) {
  // Input fell from 7 to 5 and gives 0 instead of wrapping round, while output still gives 3 - 1 =
  // 2.
  EXPECT_EQ(Tokens::since({5, 3, 0, 0, 0}, {7, 1, 0, 0, 0}), (Tokens{0, 2, 0, 0, 0}));
  // Here reasoning is the field that fell, 9 to 8, and cache_read still gives 9 - 4 = 5.
  EXPECT_EQ(Tokens::since({1, 1, 9, 1, 8}, {0, 2, 4, 1, 9}), (Tokens{1, 0, 5, 0, 0}));
  EXPECT_EQ(Tokens::max({5, 3, 0, 9, 1}, {7, 1, 2, 0, 1}), (Tokens{7, 3, 2, 9, 1}));
  EXPECT_EQ(Tokens::add({5, 3, 0, 9, 1}, {7, 1, 2, 0, 1}), (Tokens{12, 4, 2, 9, 2}));
}

TEST(Vocabulary, NamesRoundTripAndUnknownNamesGiveNothing) {
  for (Agent a : {Agent::ClaudeCode, Agent::Codex, Agent::GeminiCli, Agent::CopilotCli}) {
    EXPECT_EQ(agent_named(name(a)), a);
  }
  EXPECT_EQ(name(Agent::GeminiCli), "GeminiCli");
  // Saved names match only as spelled in the table, so a differently written agent name finds
  // nothing.
  EXPECT_EQ(agent_named("claude-code"), std::nullopt);
  EXPECT_EQ(call_kind_named(name(CallKind::Side)), CallKind::Side);
  EXPECT_EQ(call_status_named(name(CallStatus::Aborted)), CallStatus::Aborted);
  EXPECT_EQ(call_status_named("ok"), std::nullopt);
  // Holds the declaration order that sorting by agent relies on.
  EXPECT_LT(Agent::ClaudeCode, Agent::CopilotCli);
}

TEST(Vocabulary, RecordTimeIsEachPayloadsOwn) {
  EXPECT_EQ(Record(UsageSample{.at_ms = 5}).at_ms(), 5);
  // The start is set to another value than the end, so returning the wrong one of the two would
  // fail.
  EXPECT_EQ(Record(SessionCost{.start_ms = 1, .end_ms = 9}).at_ms(), 9);
  EXPECT_EQ(Record(VendorTotal{.run_start_ms = 1, .at_ms = 7}).at_ms(), 7);
  EXPECT_EQ(Record(Uncounted{.at_ms = 3}).at_ms(), 3);
  EXPECT_NE(Record(Compaction{.at_ms = 4}).get<Compaction>(), nullptr);
  // Asking for a payload the record does not hold gives a null pointer, not an exception.
  EXPECT_EQ(Record(Compaction{.at_ms = 4}).get<UsageSample>(), nullptr);
}

struct NumCase {
  std::string json;
  uint64_t num;
};

TEST(Members, NumReadsOnlyPlainNonNegativeIntegers) {
  // The second number is 2^64 - 1, the largest that fits; the third is one more and reads as 0
  // instead of wrapping or being clamped. 7.0 and 1e3 are whole in value but not written as plain
  // integers, so they give 0 too.
  const NumCase cases[] = {
      {R"({"n":7})", 7},
      {R"({"n":18446744073709551615})", 18446744073709551615ull},
      {R"({"n":18446744073709551616})", 0},
      {R"({"n":-7})", 0},
      {R"({"n":7.0})", 0},
      {R"({"n":1e3})", 0},
      {R"({"n":"7"})", 0},
      {R"({"n":true})", 0},
      {R"({"n":null})", 0},
      {R"({"m":7})", 0},
      {R"([7])", 0},
      {R"(7)", 0},
  };
  for (const NumCase& c : cases) {
    SCOPED_TRACE(c.json);
    auto doc = json::Document::parse(c.json);
    // Stops the test here on a failed parse, since the lines below dereference doc.
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(num(*doc, doc->root(), "n"), c.num);
    EXPECT_EQ(num(*doc, members(*doc, doc->root(), std::array<std::string_view, 1>{"n"})[0]), c.num);
    auto tree = json::parse_tree(c.json);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(num(*tree, "n"), c.num);
  }
}

struct TextCase {
  std::string json;
  std::optional<std::string> text;
};

TEST(Members, TextReadsStringsTheEmptyOneIncluded) {
  const TextCase cases[] = {
      {R"({"s":""})", ""},
      {R"({"s":"a\"b\u00e9"})", "a\"b\xC3\xA9"},
      {R"({"s":5})", std::nullopt},
      {R"({"s":null})", std::nullopt},
      {R"({"t":"x"})", std::nullopt},
      {R"(["s"])", std::nullopt},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.json);
    auto doc = json::Document::parse(c.json);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(text(*doc, doc->root(), "s"), c.text);
    EXPECT_EQ(text(*doc, members(*doc, doc->root(), std::array<std::string_view, 1>{"s"})[0]), c.text);
    // Has to outlive view, which may point into it.
    std::string scratch;
    const auto view = text_view(*doc, doc->root(), "s", scratch);
    EXPECT_EQ(view ? std::optional<std::string>(*view) : std::nullopt, c.text);
    auto tree = json::parse_tree(c.json);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(text(*tree, "s"), c.text);
  }
}

// Found in one pass, each member is the one member() finds: the first of
// a repeated key, an escaped key by what it spells, a longer or shorter
// key not at all.
TEST(Members, FoundInOnePassAsOneByOne) {
  const std::string texts[] = {
      R"({"a":1,"b":2,"a":3})",
      R"({"\u0061":1,"b":{"a":5},"ab":7,"":8})",
      R"({"b":"x","bb":1,"a":null})",
      R"({})",
      R"([{"a":1}])",
  };
  constexpr std::array<std::string_view, 4> kNames = {"a", "b", "ab", ""};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    auto doc = json::Document::parse(text);
    ASSERT_TRUE(doc.has_value());
    const auto found = members(*doc, doc->root(), kNames);
    // Compares the two lookups with each other rather than with fixed values, so new texts can be
    // added without working out results.
    for (size_t i = 0; i < kNames.size(); ++i) EXPECT_EQ(found[i], member(*doc, doc->root(), kNames[i])) << kNames[i];
  }
}

}  // namespace
}  // namespace usage

#include "usage/sample/saved.h"

namespace usage {
namespace {

TEST(SavedSample, RoundTripsWithNamesInOrderAndNullForAbsent) {
  UsageSample s;
  s.agent = Agent::GeminiCli;
  s.session = "s";
  s.at_ms = -5;
  // The largest uint64_t shows that counts keep all their digits, which a detour through double
  // would lose.
  s.tokens = {1, 2, 3, 4, 18446744073709551615ull};
  s.detail.key = "gm:x";
  s.detail.status = CallStatus::Aborted;
  s.detail.kind = CallKind::Side;
  // A set 0 has to stay distinct from an absent count, which is written as null.
  s.detail.tool_calls = 0;
  const std::string text = json::write(s);
  // The prefix fixes the member order and shows null for the unset model and project.
  EXPECT_TRUE(text.starts_with(R"({"agent":"GeminiCli","session":"s","model":null,"at_ms":-5,"project":null,)"))
      << text;
  EXPECT_NE(text.find(R"("kind":"Side","status":"Aborted","agent_version":null)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("reasoning":18446744073709551615})"), std::string::npos) << text;
  auto back = json::read<UsageSample>(text);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, s);
  auto twice = text;
  // Position 1 is just after the opening brace, so the object now has "session" twice, "t" and
  // then "s", and reading must refuse it.
  twice.insert(1, R"("session":"t",)");
  EXPECT_FALSE(json::read<UsageSample>(twice).has_value());
}

}  // namespace
}  // namespace usage
