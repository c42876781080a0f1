/*
 * Holds the pull reader to the tree parser's verdicts: a list of good and bad texts goes through
 * both, and they must accept or refuse each one alike. Two helpers drive the reader along separate
 * paths, a search for named members and a plain pass over one value, and both finish with end(),
 * which gives the final verdict. The later tests pin down what a caller gets back: which copy of a
 * member counts, how raw values convert, and what remains after a fault or a walk stopped midway.
 */
#include "platform/json/pull.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using json::Kind;
using json::Pull;

// Reads the whole text member by member, as a scanner walks a line, and
// says whether it was accepted.
bool walked(std::string_view text) {
  // The answer of members() is dropped because false can also mean "no object": the text 12 has no
  // members yet is good JSON. Only end() tells the two apart.
  Pull p(text);
  std::array<std::optional<std::string_view>, 2> found;
  p.members(std::array<std::string_view, 2>{"type", "payload"}, found);
  return p.end();
}

// Passes over the text as one value with no names to look for. Both halves are needed: for
// {"type":"a"} x the value itself reads well, and it is end() that refuses the trailing x.
bool skipped(std::string_view text) {
  Pull p(text);
  return p.value().has_value() && p.end();
}

// Wraps `inner` in `depth` containers, objects at even levels and arrays at odd ones, then closes
// them in reverse: nested(2) gives {"a":[1]}. A container passed as `inner` adds one level, so
// nested(127, "[]") is 128 deep.
std::string nested(int depth, std::string_view inner = "1") {
  std::string s;
  for (int k = 0; k < depth; ++k) s += k % 2 ? "[" : "{\"a\":";
  s += inner;
  for (int k = depth - 1; k >= 0; --k) s += k % 2 ? "]" : "}";
  return s;
}

// No verdict is written beside the lines; Document::parse supplies it at run time. A change that
// makes both readers stricter or laxer together therefore passes here.
TEST(Pull, RefusesAndAcceptsTheLinesTheTreeParserDoes) {
  const std::string lines[] = {
      R"({"type":"a","payload":{"x":[1,2,3]}})",
      R"({"type":"a","payload":{"x":[1,2,3]})",  // truncated
      R"({"type":"a")",
      R"({"type":"a",)",
      R"({"type":)",
      R"({"type")",
      R"({)",
      "",
      "   ",
      R"({"type":"a"} )",
      "{\"type\":\"a\"}\n",
      R"({"type":"a"} x)",
      R"({"type":"a"}{})",
      R"({"type":"a",})",
      R"([1,2,])",
      R"([,1])",
      R"({,"a":1})",
      R"({"a" 1})",
      R"({"a":1 "b":2})",
      R"({1:2})",
      R"({"type":"a","type":"b"})",  // a repeat is no fault
      R"({"type":"\q"})",            // bad escapes
      R"({"type":"\u12"})",
      R"({"type":"\u12G4"})",
      R"({"type":"\ud800"})",
      R"({"type":"\udc00"})",
      R"({"type":"\ud800\u0041"})",
      R"({"type":"\ud83d\ude00"})",
      R"({"ty\u0070e":"a"})",
      "{\"type\":\"a\tb\"}",  // a raw control character
      std::string("{\"type\":\"a\0b\"}", 13),
      "{\"type\":\"\xC3\xA9\"}",       // good UTF-8
      "{\"type\":\"\xC3\"}",           // cut short
      "{\"type\":\"\xC0\xAF\"}",       // overlong
      "{\"type\":\"\xED\xA0\x80\"}",   // a surrogate
      "{\"type\":\"\xF4\x90\x80\x80\"}",  // beyond U+10FFFF
      "{\"type\":\"\xFF\"}",
      "{\"x\":\"\xE2\x82\"",
      R"({"n":1e400})",  // huge numbers
      R"({"n":-1e400})",
      R"({"n":1e-400})",
      R"({"n":123456789012345678901234567890})",
      "{\"n\":1" + std::string(400, '0') + "}",
      R"({"n":18446744073709551616})",
      R"({"n":01})",
      R"({"n":-})",
      R"({"n":1.})",
      R"({"n":.5})",
      R"({"n":1e})",
      R"({"n":1e+})",
      R"({"n":-0.0e-0})",
      R"({"n":+1})",
      R"({"t":tru})",
      R"({"t":true,"f":false,"z":null})",
      R"({"t":nul})",
      R"({"t":True})",
      nested(127),
      nested(128),
      nested(127, "[]"),
      nested(126, "{}"),
      nested(127, "{}"),
      nested(200),
      "[" + std::string(3000, '[') + std::string(3000, ']') + "]",
      R"([1,2,3,255,0,10])",
      R"([1, 2 ,3])",
      R"([01,2])",
      R"([1,2,)",
      R"([1,2)",
      R"("just a string")",
      R"(12)",
      R"(null)",
  };
  for (const std::string& line : lines) {
    const bool tree = json::Document::parse(line).has_value();
    // Failure messages show 80 bytes at most, since the deepest array line alone is 6002 bytes
    // long.
    EXPECT_EQ(walked(line), tree) << line.substr(0, 80);
    EXPECT_EQ(skipped(line), tree) << line.substr(0, 80);
  }
}

TEST(Pull, FindsTheFirstOfEachNamedMemberAndReadsTheirValues) {
  // The members stand in another order than the names asked for, and "type" comes twice, so a slot
  // must follow its name's index and keep the first copy. The count is 2^64 - 1, the largest value
  // an unsigned 64-bit read can give.
  const std::string line =
      R"({"payload":{"n":[1,{"a":2}]},"skip":{"deep":[[["x"]]]},"type":"t\"1\u00e9","type":"second",)"
      R"("count":18446744073709551615,"neg":-5,"f":1.5e2})";
  Pull p(line);
  std::array<std::optional<std::string_view>, 6> found;
  // A failed read must stop the test here: it empties `found`, which the lines below dereference.
  ASSERT_TRUE(p.members(std::array<std::string_view, 6>{"type", "payload", "count", "neg", "f", "missing"}, found));
  ASSERT_TRUE(p.end());
  std::string scratch;
  EXPECT_EQ(json::pulled_string(*found[0], scratch), "t\"1\u00e9");
  EXPECT_EQ(*found[1], R"({"n":[1,{"a":2}]})");
  EXPECT_EQ(json::pulled_kind(*found[1]), Kind::Object);
  EXPECT_EQ(json::pulled_unsigned(*found[2]), UINT64_MAX);
  EXPECT_EQ(json::pulled_unsigned(*found[3]), std::nullopt);
  EXPECT_EQ(json::pulled_signed(*found[3]), -5);
  // The literal's form decides, not its value: 1.5e2 is the whole number 150, but its fraction and
  // exponent rule out an integer read.
  EXPECT_EQ(json::pulled_unsigned(*found[4]), std::nullopt);
  EXPECT_EQ(json::pulled_double(*found[4]), 150.0);
  EXPECT_FALSE(found[5]);
}

// "type" is already stored when the bad escape in "rest" turns up, so this checks that members()
// empties what it had found.
TEST(Pull, AFaultAnywhereAfterTheWantedMembersRefusesTheLine) {
  Pull p(R"({"type":"a","rest":"\x"})");
  std::array<std::optional<std::string_view>, 1> found;
  EXPECT_FALSE(p.members(std::array<std::string_view, 1>{"type"}, found));
  EXPECT_FALSE(found[0]);
  EXPECT_FALSE(p.end());
}

// Stops with three containers open and the first element of "b" announced but unread, so end() has
// to finish that element, the rest of the array and both objects. The second text lacks the value
// of "e", a fault that lies well past the stopping point.
TEST(Pull, EndReadsWhatTheCallerLeftUnread) {
  for (std::string_view line : {R"({"a":{"b":[1,2,{"c":3}],"d":4},"e":5})", R"({"a":{"b":[1,2,{"c":3}],"d":4},"e":})"}) {
    Pull p(line);
    std::string_view k;
    ASSERT_TRUE(p.object());
    ASSERT_TRUE(p.key(k));
    EXPECT_EQ(k, "a");
    ASSERT_TRUE(p.object());
    ASSERT_TRUE(p.key(k));
    ASSERT_TRUE(p.array());
    ASSERT_TRUE(p.element());
    EXPECT_EQ(p.end(), json::Document::parse(line).has_value()) << line;
  }
}

// The wanted key does exist inside the array, but only the object at the cursor is searched. The
// array is still consumed, which is why end() succeeds.
TEST(Pull, AValueThatIsNoObjectGivesNoMembersButIsRead) {
  Pull p(R"([{"type":"a"}])");
  std::array<std::optional<std::string_view>, 1> found;
  EXPECT_FALSE(p.members(std::array<std::string_view, 1>{"type"}, found));
  EXPECT_TRUE(p.end());
}

}  // namespace
