#include "usage/probe/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace usage::probe {
namespace {

// What a plain substring search finds, needle by needle.
uint64_t by_find(std::string_view text, const std::vector<std::string_view>& needles) {
  uint64_t found = 0;
  for (size_t i = 0; i < needles.size(); ++i) {
    if (text.find(needles[i]) != std::string_view::npos) found |= uint64_t{1} << i;
  }
  return found;
}

TEST(Needles, FindWhatASubstringSearchFinds) {
  const std::vector<std::string_view> needles = {R"("usage":{)", R"("user")", R"("type":"api-request")", R"(\u)",
                                                 R"("a")"};
  const Needles probe{needles[0], needles[1], needles[2], needles[3], needles[4]};
  const std::string filler(40, 'w');
  const std::vector<std::string> texts = {
      "",
      "\"",
      R"("a")",
      R"("a)",
      R"({"type":"user"})",
      R"({"message":{"usage":{"input_tokens":1}}})",
      R"({"message":{"usage": {"input_tokens":1}}})",
      // Inside text, escaped: the quote before "usage" is escaped, the one
      // after is not, and a plain search still finds the needle.
      R"({"text":"say \"usage":{ here"})",
      R"({"text":"\u0075ser"})",
      R"({"text":"\\u"})",
      // Needles across the sixteen-byte blocks and at the very end.
      filler + R"("type":"api-request")",
      filler.substr(0, 13) + R"("type":"api-request")" + filler,
      filler.substr(0, 15) + R"("user")",
      filler + R"("use")",
      filler + "\\",
      filler + R"("usage":)",
      // The same across the thirty-two-byte blocks, and a quote or
      // backslash as a block's last byte with the needle's rest after it.
      filler.substr(0, 29) + R"("type":"api-request")" + filler,
      filler.substr(0, 31) + R"("user")",
      filler.substr(0, 31) + R"(\u)" + filler,
      filler + filler.substr(0, 23) + R"("a")" + filler,
      filler + filler.substr(0, 24) + R"("user")",
      // Quotes and backslashes that no needle's second byte follows.
      filler + R"("x" \n "" \\ "us" "ty")" + filler,
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(probe.found(text), by_find(text, needles)) << text;
    EXPECT_EQ(probe.any(text), by_find(text, needles) != 0) << text;
  }
}

// More distinct second bytes than the probe filters on: every quote is
// then a place a needle may start.
TEST(Needles, FindNeedlesOfManySecondBytes) {
  const std::vector<std::string_view> needles = {R"("a")", R"("b")", R"("c")", R"("d")", R"("e")",
                                                 R"("f")", R"("g")", R"("h")", R"("i")", R"("j")"};
  const Needles probe{needles[0], needles[1], needles[2], needles[3], needles[4],
                      needles[5], needles[6], needles[7], needles[8], needles[9]};
  const std::string filler(45, 'w');
  for (const std::string& text : {filler + R"("j")" + filler, filler + R"("a" "k")", R"("e")" + filler + R"("i")",
                                  filler + R"("jj" "x")" + filler}) {
    EXPECT_EQ(probe.found(text), by_find(text, needles)) << text;
    EXPECT_EQ(probe.any(text), by_find(text, needles) != 0) << text;
  }
}

// Needles that begin alike and part only in their third, fourth or a later
// byte, beside keys that begin as they do: each is found only where it
// stands whole, wherever it sits around the blocks.
TEST(Needles, FindNeedlesThatShareTheirStart) {
  const std::vector<std::string_view> needles = {R"("type":"session.start")", R"("type":"session.usage_record")",
                                                 R"("turn_context")", R"("task_started")", R"("to")", R"(\u)"};
  const Needles probe{needles[0], needles[1], needles[2], needles[3], needles[4], needles[5]};
  const std::string filler(45, 'w');
  const std::vector<std::string> fronts = {"", filler.substr(0, 13), filler.substr(0, 30), filler.substr(0, 31), filler};
  const std::vector<std::string> middles = {
      R"({"type":"session.usage_record","data":{}})",
      R"({"type":"session.shutdown","turnId":"1","timestamp":"t","toolCallId":"c"})",
      R"({"turn_id":"x","task_complete":1,"tok":"\n"})",
      R"({"turn_context":{},"task_started":true})",
      R"("to")",
      R"("t")",
      R"("tu)",
      R"(\u0041 "type":"session.start")",
  };
  for (const std::string& front : fronts) {
    for (const std::string& middle : middles) {
      for (const std::string& back : {std::string(), filler}) {
        const std::string text = front + middle + back;
        EXPECT_EQ(probe.found(text), by_find(text, needles)) << text;
        EXPECT_EQ(probe.any(text), by_find(text, needles) != 0) << text;
      }
    }
  }
}

}  // namespace
}  // namespace usage::probe
