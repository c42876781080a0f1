// The Codex, Gemini CLI and Copilot CLI parsers take a line that holds
// usage exactly when it is one good JSON text: an odd value anywhere in it,
// even in a member no parser reads, refuses the whole line, as the tree
// parser refuses it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/json/document.h"
#include "usage/codex/codex.h"
#include "usage/copilot/copilot.h"
#include "usage/gemini/gemini.h"

namespace {

// One usage line of each agent, with `odd` (a member and its comma) placed
// inside the object that holds the counts, and `tail` just before the
// line's last brace. Each gives the records of that one line.
using Agent = std::function<std::vector<usage::Record>(const std::string& odd, const std::string& tail)>;

std::string line_of(std::string_view before, const std::string& odd, std::string_view after, const std::string& tail) {
  std::string line(before);
  line += odd;
  line += after;
  // `after` must end in the line's closing brace: the tail goes in just before that one character,
  // so a line ending in }}} with the tail ,"a":1 ends in }},"a":1}.
  line.insert(line.size() - 1, tail);
  return line;
}

std::vector<usage::Record> codex(const std::string& line) {
  usage::codex::CodexParser parser;
  usage::codex::CodexParser::KeySet counted;
  // The session line goes first through the same parser and key set, and its own result is
  // dropped. Both are made anew on each call, so reading a line with the same response id again
  // does not depend on earlier calls.
  parser.line(R"({"timestamp":"2025-06-01T12:00:00.000Z","type":"session_meta","payload":{"id":"t1","cwd":"/w"}})",
              counted);
  return parser.line(line, counted);
}

std::string codex_line(const std::string& odd, const std::string& tail) {
  return line_of(R"({"timestamp":"2025-06-01T12:00:01.000Z","type":"token_usage_record","payload":{"response_id":"r1",)",
                 odd, R"("usage":{"input_tokens":10,"output_tokens":5}}})", tail);
}

std::vector<usage::Record> gemini(const std::string& line) {
  usage::gemini::GeminiParser parser;
  usage::gemini::ChatFile chat{.session = "s1", .project = std::nullopt};
  return parser.line(chat, line);
}

std::string gemini_line(const std::string& odd, const std::string& tail) {
  return line_of(R"({"id":"m1","timestamp":"2025-06-01T12:00:01.000Z","type":"gemini",)", odd,
                 R"("tokens":{"input":10,"output":5},"model":"gemini-3"})", tail);
}

std::vector<usage::Record> copilot(const std::string& line) {
  usage::copilot::CopilotParser parser;
  usage::copilot::SessionFile file{.session = "s1", .project = std::nullopt, .version = std::nullopt};
  return parser.line(file, line);
}

// Here `odd` lands among the counts themselves, so a repeat can be a single count. In the other
// two lines it lands beside the object of counts, and a repeat is that whole object.
std::string copilot_line(const std::string& odd, const std::string& tail) {
  return line_of(R"({"type":"session.usage_record","id":"e1","timestamp":"2025-06-01T12:00:01.000Z","data":{"usage":{)",
                 odd, R"("model":"gpt-5","inputTokens":10,"outputTokens":5,"apiCallId":"c1"}}})", tail);
}

struct Parser {
  const char* name;
  std::string (*make)(const std::string&, const std::string&);
  std::vector<usage::Record> (*read)(const std::string&);
};

// The last test pairs its lines with these entries by index, so both lists must keep the same
// order.
const Parser kParsers[] = {{"codex", codex_line, codex}, {"gemini", gemini_line, gemini}, {"copilot", copilot_line, copilot}};

// Depth 2 gives [[]]. The depth in the whole line is greater and depends on the place: inside
// Copilot's usage object three objects surround the value, at the tail only one.
std::string nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

TEST(OddLines, AreRefusedExactlyWhenTheTreeParserRefusesThem) {
  const std::string odd_values[] = {
      R"("plain")",         R"("\q")",       R"("\u12")",        R"("\ud800")",     R"("\udc00x")",
      R"("\ud83d\ude00")",  "\"\xC3\"",      "\"\xC3\xA9\"",     "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
      "\"\xFF\"",           "\"a\tb\"",      R"(1e400)",         R"(-1e400)",       R"(1e-400)",
      R"(123456789012345678901234567890)", "1" + std::string(320, '0'), R"(01)", R"(-)", R"(1.)",
      R"(tru)",             R"(null)",       R"([1,])",          R"({"a":1,})",     R"({"a" 1})",
      nested(120),          nested(124),     nested(125),        nested(126),       nested(200),
  };
  for (const Parser& parser : kParsers) {
    const std::string good = parser.make("", "");
    // The plain line must give records first; otherwise an empty result below would say nothing
    // about the odd value.
    ASSERT_FALSE(parser.read(good).empty()) << parser.name;
    for (const std::string& value : odd_values) {
      for (bool at_end : {false, true}) {
        const std::string member = "\"odd\":" + value;
        // The comma goes after the member in front and before it at the tail, so the line around
        // the value stays well formed and only the value can spoil it.
        const std::string line = at_end ? parser.make("", "," + member) : parser.make(member + ",", "");
        const bool tree = json::Document::parse(line).has_value();
        EXPECT_EQ(!parser.read(line).empty(), tree) << parser.name << ": " << line.substr(0, 120);
      }
    }
  }
}

TEST(OddLines, ACutLineGivesNothingAndWhiteSpaceAroundItChangesNothing) {
  for (const Parser& parser : kParsers) {
    const std::string good = parser.make("", "");
    // The cut stops one short of the full size, so each prefix lacks at least the last brace.
    for (size_t cut = 0; cut < good.size(); ++cut) {
      EXPECT_TRUE(parser.read(good.substr(0, cut)).empty()) << parser.name << " cut at " << cut;
    }
    // Space, tab and carriage return are JSON white space, while the x below is a second text
    // after a complete one.
    EXPECT_EQ(parser.read(" \t" + good + " \r"), parser.read(good)) << parser.name;
    EXPECT_TRUE(parser.read(good + " x").empty()) << parser.name;
  }
}

TEST(OddLines, TheFirstOfARepeatedMemberCounts) {
  // The counts given first are the ones read; the repeat is checked only.
  const std::string repeats[] = {
      codex_line(R"("usage":{"input_tokens":99,"output_tokens":1},)", ""),
      gemini_line(R"("tokens":{"input":99,"output":1},)", ""),
      copilot_line(R"("inputTokens":99,"outputTokens":1,)", ""),
  };
  for (size_t i = 0; i < std::size(kParsers); ++i) {
    const auto records = kParsers[i].read(repeats[i]);
    ASSERT_FALSE(records.empty()) << kParsers[i].name;
    // get gives a pointer that is null when the record holds something else, so it is checked
    // before the read.
    const usage::UsageSample* sample = records.back().get<usage::UsageSample>();
    ASSERT_NE(sample, nullptr) << kParsers[i].name;
    // The line also carries an input count of 10 further on, so 99 shows that the first was taken,
    // neither the last nor a sum.
    EXPECT_EQ(sample->tokens.input, 99u) << kParsers[i].name;
  }
}

}  // namespace
