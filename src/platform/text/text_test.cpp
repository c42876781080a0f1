#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/text/case.h"
#include "platform/text/fields.h"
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

// Every White_Space code point, and the neighbours a hand-made table gets
// wrong: the zero width space, the Mongolian vowel separator (white space
// no more), the byte-order mark, the C1 controls around NEL.
TEST(Utf8, BlankSeparatedRunsLeaveOutEmptyOnes) {
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"python3 -m  pytest", {"python3", "-m", "pytest"}},
      {"\t a\tb  ", {"a", "b"}},
      {"", {}},
      {"  \t ", {}},
      {"one", {"one"}},
      {"a\nb c", {"a\nb", "c"}},  // only spaces and tabs separate
  };
  for (const auto& [text, runs] : cases) EXPECT_EQ(text::blank_separated(text), runs) << text;
}

TEST(UnicodeSpace, HoldsTheWhiteSpacePropertyExactly) {
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                             0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                             0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t cp : spaces) {
    EXPECT_TRUE(is_space(cp)) << std::hex << uint32_t(cp);
    std::string encoded;
    append_utf8(encoded, cp);
    EXPECT_EQ(trim("x" + encoded), "x") << std::hex << uint32_t(cp);
    EXPECT_EQ(trim(encoded + "x"), "x") << std::hex << uint32_t(cp);
  }
  const char32_t others[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,     0x180E,
                             0x1FFF, 0x200B, 0x200C, 0x2027, 0x202A, 0x205E, 0x2060, 0x3001, 0xFEFF,   0xD800,
                             0xFFFD, 0x10FFFF, 0x110000, kInvalid};
  for (const char32_t cp : others) EXPECT_FALSE(is_space(cp)) << std::hex << uint32_t(cp);
}

TEST(UnicodeLetterOrDigit, TakesEveryLetterAndNumberCategoryAndNothingElse) {
  struct Case {
    char32_t cp;
    bool letter_or_digit;
    const char* why;
  };
  const Case cases[] = {
      {'a', true, "ASCII lower case"},
      {'Z', true, "ASCII upper case"},
      {'0', true, "ASCII digit"},
      {'9', true, "ASCII digit"},
      {0xE9, true, "Ll outside ASCII"},
      {0x416, true, "Lu, Cyrillic"},
      {0x1C5, true, "Lt, title case"},
      {0x2B0, true, "Lm, modifier letter"},
      {0x4E2D, true, "Lo, a Han character"},
      {0x663, true, "Nd, Arabic-Indic digit"},
      {0x216B, true, "Nl, Roman numeral"},
      {0xBD, true, "No, vulgar fraction"},
      {0x1D7D8, true, "Nd past the BMP"},
      {'_', false, "connector punctuation"},
      {'-', false, "dash"},
      {' ', false, "space"},
      {'@', false, "symbol between the ASCII ranges"},
      {'[', false, "symbol between the ASCII ranges"},
      {'`', false, "symbol between the ASCII ranges"},
      {0x301, false, "combining mark"},
      {0xA0, false, "no-break space"},
      {0x2028, false, "line separator"},
      {0x1F600, false, "emoji"},
      {0xD800, false, "surrogate"},
      {0xE000, false, "private use"},
      {0x110000, false, "past U+10FFFF"},
      {kInvalid, false, "a broken sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(is_letter_or_digit(c.cp), c.letter_or_digit) << c.why;
}

// A cut lands before a character it would split and keeps everything up to
// it; broken bytes are characters of one byte each, or of the length of the
// well-formed start they hold.
TEST(Utf8, CutsOnlyAtCharacterBoundaries) {
  struct Case {
    std::string bytes;
    size_t max_bytes;
    std::string kept;
  };
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 5, "abc"},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"a" + smile, 1, "a"},  // before the four-byte sequence
      {"a" + smile, 2, "a"},  // inside it, after each of its bytes
      {"a" + smile, 3, "a"},
      {"a" + smile, 4, "a"},
      {"a" + smile, 5, "a" + smile},
      {smile + smile, 7, smile},
      {"\xC3\xA9\xC3\xA9", 3, "\xC3\xA9"},  // inside a two-byte sequence
      {"\xE2\x82\xAC!", 2, ""},        // inside a three-byte sequence
      {"\xE2\x82\xAC!", 3, "\xE2\x82\xAC"},
      {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"},  // lone continuation bytes, one character each
      {"\xC0\xAF", 1, "\xC0"},                 // an overlong form is two broken bytes
      {"\xED\xA0\x80", 2, "\xED\xA0"},           // so is a surrogate, byte by byte
      {"a\xF0\x9F\x98", 3, "a"},               // a truncated sequence is one broken character
      {"a\xF0\x9F\x98(", 3, "a"},              // ... and is kept or left whole
      {"a\xF0\x9F\x98(", 4, "a\xF0\x9F\x98"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_quoted(c.bytes) + " at " + std::to_string(c.max_bytes));
    EXPECT_EQ(cut_at_boundary(c.bytes, c.max_bytes), c.kept);
    EXPECT_LE(cut_at_boundary(c.bytes, c.max_bytes).size(), c.max_bytes);
    if (is_valid_utf8(c.bytes)) {
      EXPECT_TRUE(is_valid_utf8(cut_at_boundary(c.bytes, c.max_bytes)));
    }
  }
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

TEST(Utf8, CharStartBeforeBacksOverOneCharacterAtMost) {
  struct Case {
    std::string text;
    size_t at;
    size_t start;
  };
  const Case cases[] = {
      {"ab", 2, 1},                 // ASCII
      {"a\xC3\xA9", 3, 1},          // two bytes
      {"a\xE2\x82\xAC", 4, 1},      // three
      {"a\xF0\x9F\x98\x80", 5, 1},  // four
      {"\xC3\xA9", 2, 0},           // from the very start
      {"a\x80\x80\x80\x80", 5, 1},  // stray continuations: no further than four bytes back
      {"\xE2\x82\xAC", 2, 0},       // a cut character: its start all the same
  };
  for (const Case& c : cases) EXPECT_EQ(char_start_before(c.text, c.at), c.start) << debug_quoted(c.text);
}

TEST(Utf8, CharFloorFindsTheStartOfTheCharacterHoldingAByte) {
  struct Case {
    std::string text;
    size_t at;
    size_t start;
  };
  const Case cases[] = {
      {"ab", 1, 1},                     // ASCII: the byte itself
      {"a\xC3\xA9", 2, 1},              // inside two bytes
      {"a\xE2\x82\xAC", 3, 1},          // the last of three
      {"a\xF0\x9F\x98\x80", 4, 1},      // the last of four
      {"a\xF0\x9F\x98\x80", 1, 1},      // on a lead byte
      {"\xC3\xA9", 5, 2},               // past the end: the end
      {"a\x80\x80\x80\x80\x80", 5, 2},  // stray continuations: no further than three bytes back
      {"", 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(char_floor(c.text, c.at), c.start) << debug_quoted(c.text) << " at " << c.at;
}

}  // namespace
}  // namespace text

TEST(Utf8, LowersCaseCharacterByCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"Fix The BUG", "fix the bug"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},            // ÉTÉ
      {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86"},  // ΣΟΦ
      {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},
      {"", ""},
      {"123-_.", "123-_."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::to_lower(in), out) << in;
}
