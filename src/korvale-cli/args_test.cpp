/*
 * Pins down the results and the exact error texts of the argument readers, since those texts are
 * what a user gets to see. Simple readers run through tables of input and expected outcome, with
 * the input printed on failure so that the case can be found. The contract reader is tested on
 * whole word lists, where the position at which it stops matters as much as the values it read.
 * Standard input is replaced by lambdas, so no test touches the real one.
 */
#include "korvale-cli/args.h"

#include <gtest/gtest.h>

namespace korvale_cli::args {
namespace {

using Strings = std::vector<std::string>;

TEST(ToolArgs, SizeTakesBothSidesWithinTheirRange) {
  struct Case {
    std::string arg;
    // Empty when the argument has to be refused.
    std::optional<std::pair<uint32_t, uint32_t>> size;
  };
  // Covers both ends of the range, either case of the x, and a plus on each side. In "x", "300"
  // and "+x300" a side or the separator is absent. 4294967396 is 2^32 + 100: cut to 32 bits it
  // would become 100 and pass, so this case guards against narrowing before the check.
  const Case cases[] = {
      {"100x8192", std::pair{100u, 8192u}},
      {"8192X100", std::pair{8192u, 100u}},
      {"+640x+480", std::pair{640u, 480u}},
      {"99x200", std::nullopt},
      {"8193x100", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"300x300x2", std::nullopt},
      {"300", std::nullopt},
      {"+x300", std::nullopt},
      {"4294967396x300", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = args::size(c.arg);
    if (c.size) {
      ASSERT_TRUE(got) << c.arg;
      EXPECT_EQ(got->width, c.size->first);
      EXPECT_EQ(got->height, c.size->second);
    } else {
      ASSERT_FALSE(got) << c.arg;
      EXPECT_EQ(got.error(),
                (Error{Error::Code::BadValue, "size must be WxH with each side between 100 and 8192, not " + c.arg}));
    }
  }
}

TEST(ToolArgs, FlagsSplitOptionsFromPositionalWords) {
  // The first --role takes "--preset" as its value, so --preset itself is never set and the second
  // --role is a repeat. That leaves two options, and first() has to return the earlier value.
  const Strings words = {"Ada", "--role", "--preset", "-x", "--role", "b", "-"};
  auto got = flags(words, "--preset", "--role", "--replace");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->positional, (Strings{"Ada", "-x", "-"}));
  ASSERT_EQ(got->options.size(), 2u);
  EXPECT_EQ(got->first("--role"), "--preset");
  EXPECT_EQ(got->first("--preset"), std::nullopt);

  EXPECT_EQ(flags(Strings{"--role"}, "--preset", "--role", "--replace").error(),
            (Error{Error::Code::MissingValue, "--role needs a value"}));
  EXPECT_EQ(flags(Strings{"a", "--colour", "x"}, "--preset", "--role", "--replace").error(),
            (Error{Error::Code::UnknownOption, "unknown option --colour"}));
  // A bare "--" is an unknown option here, not a marker for the end of options.
  EXPECT_EQ(flags(Strings{"--"}, "--preset", "--role", "--replace").error(),
            (Error{Error::Code::UnknownOption, "unknown option --"}));
}

TEST(ToolArgs, ContentReadsStandardInputOnlyForALoneDash) {
  // Counts the calls, to show that of the four inputs below just the lone dash reads the stream.
  int reads = 0;
  const StdinReader input = [&]() -> std::expected<std::string, std::string> {
    ++reads;
    return "from stdin\n";
  };
  EXPECT_EQ(content(Strings{"-"}, input), "from stdin\n");
  EXPECT_EQ(content(Strings{"-", "x"}, input), "- x");
  // The joining blank is added to the one the word already has, hence two spaces.
  EXPECT_EQ(content(Strings{"a", " b"}, input), "a  b");
  EXPECT_EQ(content(Strings{}, input), "");
  EXPECT_EQ(reads, 1);
  const StdinReader broken = []() -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("Bad file descriptor (os error 9)"));
  };
  EXPECT_EQ(content(Strings{"-"}, broken).error(),
            (Error{Error::Code::Unreadable, "could not read stdin: Bad file descriptor (os error 9)"}));
}

// The one decimal reader of the tool (timeouts, sizes, counts, tab numbers,
// ports, prefix lengths, askpass seconds): its edges at each bound.
TEST(ToolArgs, WholeNumbersUpToTheirBound) {
  struct Case {
    std::string_view text;
    uint64_t max;
    std::optional<uint64_t> value;
  };
  // Pairs such as 65535 and 65536 sit on either side of a bound. At 18446744073709551616 the value
  // before the last digit is 1844674407370955161, one more than (max - 6) / 10 allows, so it is
  // refused before it could wrap to 0. The "9" up to 5 exercises the check on a digit that alone
  // exceeds the bound.
  const Case cases[] = {
      {"0", UINT64_MAX, 0},
      {"+7", UINT64_MAX, 7},
      {"007", UINT64_MAX, 7},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"99999999999999999999", UINT64_MAX, std::nullopt},
      {"4294967295", UINT32_MAX, UINT32_MAX},
      {"4294967296", UINT32_MAX, std::nullopt},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"32", 32, 32},
      {"33", 32, std::nullopt},
      {"9", 5, std::nullopt},
      {"", UINT64_MAX, std::nullopt},
      {"+", UINT64_MAX, std::nullopt},
      {"++1", UINT64_MAX, std::nullopt},
      {"-1", UINT64_MAX, std::nullopt},
      {" 1", UINT64_MAX, std::nullopt},
      {"1 ", UINT64_MAX, std::nullopt},
      {"1x", UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(whole(c.text, c.max), c.value) << c.text << " up to " << c.max;
}

// The two readers differ on a leading plus and on zero: timeout() takes "+250", whereas positive()
// refuses "+3" and "0". Leading zeros are fine, so "03" is 3.
TEST(ToolArgs, TimeoutAndPositiveNumbers) {
  EXPECT_EQ(timeout("+250"), 250u);
  EXPECT_EQ(timeout("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"2.5", "-5", "", "+", "18446744073709551616", " 5"}) {
    EXPECT_EQ(timeout(bad).error(), (Error{Error::Code::BadValue, "timeout must be milliseconds"})) << bad;
  }
  EXPECT_EQ(positive("03"), 3u);
  for (const char* bad : {"0", "+3", "", "x"}) {
    EXPECT_EQ(positive(bad).error(), (Error{Error::Code::BadValue, "line numbers must be positive whole numbers"}))
        << bad;
  }
}

TEST(ToolArgs, UnescapeRawKeystrokes) {
  // The inputs are C++ literals, so "\\x4" is a backslash, an x and a 4. In "\\\\n" the first
  // backslash escapes the second, and the n stays a letter instead of making a line feed.
  // Incomplete or unknown escapes come back unchanged, and "\\xff" must give the single byte 255.
  const std::pair<std::string, std::string> cases[] = {
      {"a\\x4", std::string("a\x04")},
      {"\\x41\\x4g", "A\x04g"},
      {"\\q", "\\q"},
      {"\\\\n", "\\n"},
      {"\\e[A\\r\\n\\t", "\x1b[A\r\n\t"},
      {"end\\", "end\\"},
      {"\\x", "\\x"},
      {"\\xz", "\\xz"},
      {"b\\r", "b\r"},
      {"\\xff", "\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unescape_raw(in), out) << in;
}

TEST(ToolArgs, ContractFlagsBeforeThePrompt) {
  // Two flags with their values fill indexes 0 to 3, so the prompt starts at "check", index 4.
  const Strings words = {"--minutes", "10", "--done-when", "tests pass", "check", "the", "parser"};
  auto got = contract(words);
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->contract);
  EXPECT_EQ(got->contract->acceptance, (Strings{"tests pass"}));
  ASSERT_TRUE(got->contract->budget);
  EXPECT_EQ(got->contract->budget->minutes, 10u);
  EXPECT_EQ(got->contract->budget->tokens, std::nullopt);
  EXPECT_FALSE(got->contract->handoff);
  EXPECT_FALSE(got->links.rework_of);
  EXPECT_EQ(got->rest, 4u);

  // The first word is no flag, so reading stops at once and the later --minutes belongs to the
  // prompt.
  got = contract(Strings{"fix", "it", "--minutes", "5"});
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->contract);
  EXPECT_EQ(got->rest, 0u);

  // A link alone doesn't create a contract, yet its two words are consumed.
  got = contract(Strings{"--rework", "task-7"});
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->contract);
  EXPECT_EQ(got->links.rework_of, "task-7");
  EXPECT_EQ(got->rest, 2u);

  // Files add up in order, a repeated --reroute changes nothing, and the last --replaces wins.
  // Twelve words are consumed before "go".
  got = contract(Strings{"--file", "a.txt", "--file", "b.txt", "--decision", "keep-api", "--reroute", "--reroute",
                         "--replaces", "task-1", "--replaces", "task-2", "go"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->contract->handoff->files, (Strings{"a.txt", "b.txt"}));
  EXPECT_EQ(got->contract->handoff->decisions, (Strings{"keep-api"}));
  EXPECT_TRUE(got->contract->reroute);
  EXPECT_EQ(got->links.replaces, "task-2");
  EXPECT_EQ(got->rest, 12u);

  // "--file" is taken as the text of --done-when, which leaves "x" as the first word of the
  // prompt.
  got = contract(Strings{"--done-when", "--file", "x"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->contract->acceptance, (Strings{"--file"}));
  EXPECT_EQ(got->rest, 2u);

  // A limit of 0 that was given is kept as 0, distinct from a term left out, like minutes here.
  got = contract(Strings{"--max-rounds", "+0", "--tokens", "18446744073709551615", "p"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->contract->max_rounds, 0u);
  EXPECT_EQ(got->contract->budget->tokens, UINT64_MAX);
  EXPECT_EQ(got->contract->budget->minutes, std::nullopt);
}

TEST(ToolArgs, ContractFlagRefusals) {
  // 4294967296 is a valid number that doesn't fit 32 bits, hence "too large". The token count is
  // one past 64 bits, so it can't be read as a number at all and gets the malformed message. The
  // last case checks that a quote inside the refused value is escaped.
  const std::pair<Strings, std::string> cases[] = {
      {{"--minutes"}, "--minutes needs a value"},
      {{"--minutes", "-5"}, "--minutes takes a whole number of minutes"},
      {{"--minutes", "4294967296"}, "--minutes is too large"},
      {{"--max-rounds", "4294967296"}, "--max-rounds is too large"},
      {{"--tokens", "18446744073709551616"}, "--tokens takes a whole number of tokens"},
      {{"--max-rounds", "x"}, "--max-rounds takes a whole number of rounds"},
      {{"--minutes", "+"}, "--minutes takes a whole number of minutes"},
      {{"--rework", "42"}, "--rework takes a task id (task-\u2026), not \"42\""},
      {{"--replaces", "a\"b"}, "--replaces takes a task id (task-\u2026), not \"a\\\"b\""},
  };
  for (const auto& [words, message] : cases) {
    auto got = contract(words);
    ASSERT_FALSE(got) << words[0];
    EXPECT_EQ(got.error().text, message);
    // Derives the expected code from the message: the one case without a value ends this way, and
    // the others are bad values.
    const bool missing = message.ends_with("needs a value");
    EXPECT_EQ(got.error().code, missing ? Error::Code::MissingValue : Error::Code::BadValue) << message;
  }
}

}  // namespace
}  // namespace korvale_cli::args
