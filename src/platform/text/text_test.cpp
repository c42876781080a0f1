#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/text/quoted.h"
#include "platform/text/utf8.h"

namespace text {
namespace {

using namespace std::string_literals;

// Every kind of broken sequence, with how much of it one decode takes and
// what lossy text makes of the whole input.
struct Malformed {
  std::string bytes;
  size_t first_length;  // bytes the first decode takes
  std::string lossy;
};

const Malformed kMalformed[] = {
    {"\x80"s, 1, "\xEF\xBF\xBD"},                                                  // a lone continuation byte
    {"\xBF\xBF"s, 1, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // two of them: one replacement each
    {"\xC0\xAF"s, 1, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong '/': C0 starts nothing
    {"\xC1\xBF"s, 1, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong, C1 starts nothing
    {"\xE0\x80\xAF"s, 1, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong three-byte form
    {"\xED\xA0\x80"s, 1, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
    {"\xF4\x90\x80\x80"s, 1, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
    {"\xF5\x80"s, 1, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // F5 starts nothing
    {"\xFF"s, 1, "\xEF\xBF\xBD"},
    {"\xC3"s, 1, "\xEF\xBF\xBD"},      // cut short by the end
    {"\xE2\x82"s, 2, "\xEF\xBF\xBD"},  // cut short: one replacement for both
    {"\xF0\x9F\x98"s, 3, "\xEF\xBF\xBD"},
    {"\xC3\x28"s, 1, "\xEF\xBF\xBD("},  // the second byte is no continuation
    {"\xE2\x82("s, 2, "\xEF\xBF\xBD("},
    {"\xF0\x9F\x98("s, 3, "\xEF\xBF\xBD("},
    {"\x00"s, 1, "\x00"s},  // NUL is a character like any other
};

TEST(Utf8, MalformedSequencesDecodeAsOneInvalidCharacterEach) {
  for (const auto& c : kMalformed) {
    SCOPED_TRACE(debug_quoted(c.bytes));
    const Decoded d = decode(c.bytes, 0);
    if (c.bytes == "\x00"s) {
      EXPECT_EQ(d.code_point, 0u);
      EXPECT_TRUE(is_valid_utf8(c.bytes));
    } else {
      EXPECT_EQ(d.code_point, kInvalid);
      EXPECT_FALSE(is_valid_utf8(c.bytes));
      EXPECT_FALSE(is_valid_utf8("ok" + c.bytes + "ok"));
    }
    EXPECT_EQ(d.length, c.first_length);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    EXPECT_EQ(lossy_utf8("a" + c.bytes + "b"), "a" + c.lossy + "b");
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
  }
}

TEST(Utf8, WellFormedSequencesDecodeToTheirCodePoints) {
  struct Case {
    std::string bytes;
    char32_t code_point;
  };
  const Case cases[] = {
      {"A", 0x41},
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xC3\xA9", 0xE9},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},
      {"\xEF\xBF\xBD", 0xFFFD},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_quoted(c.bytes));
    const Decoded d = decode(c.bytes, 0);
    EXPECT_EQ(d.code_point, c.code_point);
    EXPECT_EQ(d.length, c.bytes.size());
    EXPECT_EQ(sequence_length(static_cast<unsigned char>(c.bytes[0])), c.bytes.size());
    std::string encoded;
    append_utf8(encoded, c.code_point);
    EXPECT_EQ(encoded, c.bytes);
    EXPECT_EQ(lossy_utf8(c.bytes), c.bytes);
  }
}

TEST(Utf8, CountsAndCutsByCharacter) {
  EXPECT_EQ(char_count("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(char_count("a\xE2\x82"), 2u) << "a broken sequence counts once";
  EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_TRUE(has_control("a\x1b["));
  EXPECT_TRUE(has_control("a\xC2\x85"));  // NEL, a C1 control
  EXPECT_FALSE(has_control("plain text \xC3\xA9"));
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim(" \n a b \r"), "a b");
  EXPECT_EQ(trim("\xE3\x80\x80x\xE3\x80\x80"), "x");
  EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx") << "zero width space is no white space";
  EXPECT_EQ(trim("\xC2\xA0\xFF "), "\xFF") << "a broken sequence is no white space";
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim_start("  a  "), "a  ");
  EXPECT_EQ(trim_end("  a \u2029"), "  a");
  // Bytes that are no whole character are never white space.
  const std::pair<std::string_view, std::string_view> ends[] = {
      {"a\xC2\xA0", "a"},
      {"a \xA0", "a \xA0"},
      {"a\xE3\x80\x80 ", "a"},
      {"x\xE3\x80", "x\xE3\x80"},
      {"\xC2\xA0\xC2\xA0", ""},
      {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      {"\x80\x80\x80\x80\xA0", "\x80\x80\x80\x80\xA0"},
  };
  for (const auto& [text, trimmed] : ends) EXPECT_EQ(trim_end(text), trimmed) << text;
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quoted("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(debug_quoted("\n\r\t"), R"("\n\r\t")");
  EXPECT_EQ(debug_quoted("\x1b[0m"), R"("\u{1b}[0m")");
  EXPECT_EQ(debug_quoted("\x01\x7f"), R"("\u{1}\u{7f}")");
  EXPECT_EQ(debug_quoted("nul\0"s), R"("nul\0")");
  EXPECT_EQ(debug_quoted("\xC3\xA9"), "\"\xC3\xA9\"");
}

TEST(ShellQuoted, EveryByteButTheQuoteStandsForItself) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "''"},
      {"/usr/local/bin", "'/usr/local/bin'"},
      {"it's", R"('it'\''s')"},
      {"''", R"(''\'''\''')"},
      {R"($HOME `id` \ "*?[)", R"('$HOME `id` \ "*?[')"},
      {"line\nbreak", "'line\nbreak'"},
      {"\xC3\xA9\xFF", "'\xC3\xA9\xFF'"},
  };
  for (const auto& [raw, quoted] : cases) EXPECT_EQ(shell_quoted(raw), quoted) << debug_quoted(raw);
}

}  // namespace
}  // namespace text
