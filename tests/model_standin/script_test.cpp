// The stand-in's script: which line of a prompt names the command, and
// what each kind of input gets.
#include "script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state.h"

namespace model_standin {
namespace {

// One prompt and what named_command() has to make of it; a `command` of nullopt means that no line
// may count.
struct NamedCase {
  const char* prompt;
  std::optional<std::string> command;
  bool unsandboxed;
};

// The cases cover blanks around the command, "\r\n" line ends, an empty command that is passed
// over for the next line, and a mark in mid-line, which does not count.
TEST(StandinScript, FindsTheFirstLineNamingACommand) {
  const NamedCase cases[] = {
      {"run: touch a", "touch a", false},
      {"Please do it.\n  run:   echo hi > out.txt  \nthanks", "echo hi > out.txt", false},
      {"run unsandboxed: touch /etc/x", "touch /etc/x", true},
      {"first\r\nrun: ls\r\nrun: rm x", "ls", false},
      {"run:\nrun: date", "date", false},  // an empty command names nothing
      {"I will run: this later", std::nullopt, false},
      {"no command here", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto named = named_command(c.prompt);
    // An ASSERT, since the lines below dereference both optionals; a mismatch ends the test at
    // that case, and the prompt in the message tells which one.
    ASSERT_EQ(named.has_value(), c.command.has_value()) << c.prompt;
    if (!named) continue;
    EXPECT_EQ(named->command, *c.command) << c.prompt;
    EXPECT_EQ(named->unsandboxed, c.unsandboxed) << c.prompt;
  }
}

// Goes through the branches of answer(): command, no tool, tool result with and without output,
// plain prompt and usage limit.
TEST(StandinScript, AnswersEachKindOfInput) {
  const Turn asks{.kind = Turn::Kind::kPrompt, .text = "run: make"};
  EXPECT_EQ(answer(asks, true).command, "make");
  // A side request that offers no shell tool gets text, whatever it quotes.
  EXPECT_FALSE(answer(asks, false).command.has_value());
  // The blanks around the tool's output are trimmed before it is quoted, so the expected text has
  // neither the indent nor the final newline.
  const auto result = answer(Turn{.kind = Turn::Kind::kToolResult, .text = "  built 3 files\n"}, true);
  EXPECT_FALSE(result.command.has_value());
  EXPECT_EQ(result.text, "The command finished. Its output:\nbuilt 3 files");
  EXPECT_EQ(answer(Turn{.kind = Turn::Kind::kToolResult, .text = ""}, true).text,
            "The command finished and printed nothing.");
  EXPECT_FALSE(answer(Turn{.kind = Turn::Kind::kPrompt, .text = "hello"}, true).command.has_value());
  // A line "usage limit" puts the account over its limit, a task's too;
  // the words inside a line do not.
  EXPECT_TRUE(answer(Turn{.kind = Turn::Kind::kPrompt, .text = "Go on.\n  usage limit \n"}, true).limited);
  EXPECT_TRUE(answer(Turn{.kind = Turn::Kind::kPrompt, .text = "[korvale] Task t-1 from A:\n\nusage limit"}, true).limited);
  EXPECT_FALSE(answer(Turn{.kind = Turn::Kind::kPrompt, .text = "no usage limit here"}, true).limited);
  EXPECT_FALSE(answer(asks, true).limited);
}

// The id ends at the first blank after the task heading, here "t-7f3a". The command uses the
// placeholder twice to show that each one is replaced, and the closing "report back with:" line is
// not taken for a command, as it does not start with a mark.
TEST(StandinScript, ADeliveredTasksIdStandsInForItsPlaceholder) {
  const Turn task{.kind = Turn::Kind::kPrompt,
                  .text = "[korvale] Task t-7f3a from A:\n\nrun: korvale result {task} done-{task}\n\nWhen finished, "
                          "report back with: korvale result t-7f3a <summary>"};
  EXPECT_EQ(answer(task, true).command, "korvale result t-7f3a done-t-7f3a");
  // A prompt that delivers no task keeps the placeholder as typed.
  EXPECT_EQ(answer(Turn{.kind = Turn::Kind::kPrompt, .text = "run: echo {task}"}, true).command, "echo {task}");
}

// The schema mixes upper- and lower-case type names, which count alike. The number starts at 1 and
// is raised to a minimum of 5, the enum gives its first value, and "optional" is absent from the
// result because it is not in "required".
TEST(StandinScript, FillsTheSchemaASideRequestAsksFor) {
  const auto schema = nlohmann::json::parse(R"({
    "type": "OBJECT",
    "properties": {
      "reasoning": {"type": "STRING"},
      "score": {"type": "INTEGER", "description": "1-100"},
      "low": {"type": "number", "minimum": 5},
      "speaker": {"type": "string", "enum": ["user", "model"]},
      "nested": {"type": "object", "properties": {"ok": {"type": "boolean"}}, "required": ["ok"]},
      "optional": {"type": "string"}
    },
    "required": ["reasoning", "score", "low", "speaker", "nested"]
  })");
  EXPECT_EQ(fill_schema(schema), nlohmann::json::parse(R"({"reasoning": "stand-in", "score": 1, "low": 5.0,
                                                           "speaker": "user", "nested": {"ok": false}})"));
}

// Strict growth means that no two calls in this range report the same counts, so a total can be
// traced to its calls: call 1 has input 101 and output 12, call 2 has 201 and 22.
TEST(StandinUsage, DistinctForEveryCall) {
  for (int call = 1; call < 50; ++call) {
    const auto a = usage_for_call(call), b = usage_for_call(call + 1);
    EXPECT_LT(a.input, b.input);
    EXPECT_LT(a.output, b.output);
  }
}

}  // namespace
}  // namespace model_standin
