/*
 * Checks the stream decoder against a table of well-formed and malformed input, and against
 * whole-text decoding of valid text. A helper plays the caller's side of the push protocol, so the
 * expected strings also fix how many replacements a broken sequence yields.
 */
#include "term/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace term::utf8 {
namespace {

// Runs bytes through a decoder one at a time; an unfinished sequence at
// the end shows as U+FFFD.
std::u32string stream(std::string_view bytes) {
  Decoder d;
  std::u32string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    bool again = false;
    char32_t ch = d.push(b, again);
    if (ch != Decoder::kIncomplete) out.push_back(ch);
    // A refused byte may itself begin a character: in E4 B8 61 the 61 ends the sequence with
    // U+FFFD, then comes out as 'a'. The second push finds nothing pending, so it cannot ask for a
    // third.
    if (again) {
      ch = d.push(b, again);
      if (ch != Decoder::kIncomplete) out.push_back(ch);
    }
  }
  if (d.pending()) out.push_back(kReplacement);
  return out;
}

TEST(Utf8DecoderTest, Cases) {
  struct Case {
    const char* name;
    // Keeps its own length, so a case can hold a NUL byte.
    std::string bytes;
    std::u32string chars;
  };
  constexpr char32_t R = kReplacement;
  // ED A0 80 gives three replacements: A0 is outside the range allowed after ED, which is given up
  // alone, and then A0 and 80 each fail as a lead.
  const Case cases[] = {
      {"ascii", "ab", U"ab"},
      {"two bytes", "\xc3\xa9", U"\u00e9"},
      {"three bytes", "\xe4\xb8\xad", U"\u4e2d"},
      {"four bytes", "\xf0\x9f\xa7\xaa", U"\U0001F9EA"},
      {"C1 control as a character", "\xc2\x80", U"\u0080"},
      {"lowest of each length", std::string("\x00\xc2\x80\xe0\xa0\x80\xf0\x90\x80\x80", 10),
       std::u32string(U"\u0000\u0080\u0800\U00010000", 4)},
      {"highest of each length", "\x7f\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", U"\u007f\u07ff\uffff\U0010FFFF"},
      {"lone continuation byte",
       "a\x80"
       "b",
       {U'a', R, U'b'}},
      {"raw C1 byte",
       "\x9b"
       "1m",
       {R, U'1', U'm'}},
      {"overlong two bytes", "\xc0\xaf", {R, R}},
      {"overlong three bytes", "\xe0\x80\xaf", {R, R, R}},
      {"surrogate", "\xed\xa0\x80", {R, R, R}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {R, R, R, R}},
      {"never used bytes", "\xf5\xff\xfe", {R, R, R}},
      {"cut short by ascii: one replacement",
       "\xe4\xb8"
       "a",
       {R, U'a'}},
      {"cut short by a new lead", "\xe4\xb8\xe4\xb8\xad", {R, U'\u4e2d'}},
      {"four bytes cut after three",
       "\xf0\x9f\xa7"
       "x",
       {R, U'x'}},
      {"unfinished at the end", "a\xf0\x9f", {U'a', R}},
  };
  for (const Case& c : cases) EXPECT_EQ(stream(c.bytes), c.chars) << c.name;
}

TEST(Utf8DecoderTest, AgreesWithWholeTextDecodingOnValidText) {
  const std::string text = "plain \xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 end";
  EXPECT_EQ(stream(text), decode(text));
  EXPECT_TRUE(valid(text));
}

}  // namespace
}  // namespace term::utf8
