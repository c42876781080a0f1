/*
 * Checks EditState and the UTF-8 and UTF-16 helpers under it, mostly with tables of inputs and
 * exact results. The EditState tests build a state through with(), apply operations and compare
 * text, caret and selection in bytes. Limits are counted in characters instead, so rows with
 * multi-byte text show the two scales apart.
 */
#include "ui_kit/text_edit.h"

#include <gtest/gtest.h>

#include "ui_kit/unicode.h"

namespace ui_kit::text_edit {
namespace {

EditState with(std::string text, uint64_t anchor, uint64_t cursor, uint64_t max_chars = 0) {
  EditState s;
  s.text = std::move(text);
  s.anchor = anchor;
  s.cursor = cursor;
  s.max_chars = max_chars;
  return s;
}

struct ReplaceCase {
  const char* what;
  EditState state;
  std::string inserted;
  std::string text;
  uint64_t caret;
};

TEST(EditState, ReplaceKeepsOneLineAndTheLimitInCharacters) {
  // "xyz" over "bc" with a limit of 4: "a" and "d" stay, two characters fit, and the caret ends at
  // 3. Two é reach a limit of 2 but take four bytes, hence caret 4. The byte FF becomes U+FFFD,
  // three bytes long, so the caret after "a" and it is 4.
  const ReplaceCase cases[] = {
      {"CR LF become two spaces", with("", 0, 0), "a\r\nb", "a  b", 4},
      {"full field takes nothing", with("abcd", 4, 4, 4), "e", "abcd", 4},
      {"a selection makes room", with("abcd", 1, 3, 4), "xyz", "axyd", 3},
      {"paste cut to the room left", with("abcd", 1, 2, 4), "xy", "axcd", 2},
      {"no limit", with("", 0, 0, 0), std::string(5000, 'a'), std::string(5000, 'a'), 5000},
      {"limit counts characters", with("", 0, 0, 2), "\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", 4},
      {"a longer text is never shortened", with("abcdef", 6, 6, 4), "x", "abcdef", 6},
      {"bytes that are not UTF-8", with("", 0, 0), "a\xff", "a\xef\xbf\xbd", 4},
  };
  for (const auto& c : cases) {
    EditState s = c.state;
    s.replace(std::nullopt, c.inserted);
    EXPECT_EQ(s.text, c.text) << c.what;
    EXPECT_EQ(s.cursor, c.caret) << c.what;
    EXPECT_EQ(s.anchor, c.caret) << c.what;
  }
}

struct WordCase {
  const char* text;
  uint64_t from;
  uint64_t left, right;
};

TEST(EditState, WordMotion) {
  // Motion crosses the gap first: from 3 in "foo bar" right gives 7, from 4 left gives 0. The
  // underscore and the superscript two count as word characters. In naïve café the ï takes two
  // bytes, so the first word ends at 6 and the second starts at 7.
  const WordCase cases[] = {
      {"foo bar", 7, 4, 7},
      {"foo bar", 4, 0, 7},
      {"foo bar", 2, 0, 3},
      {"foo bar", 0, 0, 3},
      {"foo bar", 3, 0, 7},
      {"foo bar", 5, 4, 7},
      {"foo_bar baz", 11, 8, 11},
      {"foo_bar baz", 8, 0, 11},
      {"foo_bar baz", 0, 0, 7},
      {"na\xc3\xafve caf\xc3\xa9", 12, 7, 12},  // naïve café: letters with diacritics are word characters
      {"na\xc3\xafve caf\xc3\xa9", 0, 0, 6},
      {"x\xc2\xb2 3", 0, 0, 3},  // superscript two is category No
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditState::word_left_of(c.text, c.from), c.left) << c.text << " from " << c.from;
    EXPECT_EQ(EditState::word_right_of(c.text, c.from), c.right) << c.text << " from " << c.from;
  }
}

struct SelectCase {
  const char* text;
  uint64_t at;
  uint64_t anchor, cursor;
};

TEST(EditState, SelectWordAt) {
  const SelectCase cases[] = {
      {"  foo", 0, 0, 5},
      {"foo bar", 1, 0, 3},
      {"foo bar", 4, 4, 7},
      {"foo bar", 7, 4, 7},
      {"foo bar", 3, 0, 7},
      {"foo bar", 99, 4, 7},
      {"\xc3\xa9t\xc3\xa9 x", 1, 0, 5},  // inside a two-byte character: as at 0
  };
  for (const auto& c : cases) {
    EditState s = with(c.text, 0, 0);
    s.select_word_at(c.at);
    EXPECT_EQ(s.anchor, c.anchor) << c.text << " at " << c.at;
    EXPECT_EQ(s.cursor, c.cursor) << c.text << " at " << c.at;
  }
}

TEST(EditState, CutReturnsTheSelectionAndEndsTheComposition) {
  EditState s = with("hello world", 0, 5);
  // "world" is composing while "hello" is selected; cut() must take the selection, though
  // replace() without a range would take the composition.
  s.marked = ByteRange{6, 11};
  EXPECT_EQ(s.cut(), "hello");
  EXPECT_EQ(s.text, " world");
  EXPECT_EQ(s.cursor, 0u);
  EXPECT_FALSE(s.marked);
  EditState empty = with("abc", 1, 1);
  EXPECT_EQ(empty.cut(), "");
  EXPECT_EQ(empty.text, "abc");
}

TEST(EditState, CompositionFollowsTheRulesOfTypedText) {
  EditState s = with("ab", 2, 2, 4);
  s.set_marked(std::nullopt, "x\ny\nz");
  // Line breaks become spaces and only two characters fit.
  EXPECT_EQ(s.text, "abx ");
  EXPECT_EQ(s.marked, (ByteRange{2, 4}));
  // Replacing the two composing characters leaves "ab" and room for two: the three characters 你,
  // space, space are cut to 你 and one space.
  s.replace(std::nullopt, "\xe4\xbd\xa0\r\n");  // commit replaces the composing text
  EXPECT_EQ(s.text, "ab\xe4\xbd\xa0 ");
  EXPECT_FALSE(s.marked);
  EditState full = with("abcd", 4, 4, 4);
  full.set_marked(std::nullopt, "e");
  EXPECT_EQ(full.text, "abcd");
  EXPECT_FALSE(full.marked);
}

TEST(EditState, ReplaceTakesRangeEndsInOrderAndFloorsThem) {
  EditState s = with("a\xc3\xa9z", 0, 0);
  // 99 is floored to the end, 4, and the swapped ends become 1 to 4, which takes the é and the z.
  s.replace(ByteRange{99, 2}, "-");  // 2 is inside the é: floored to 1
  EXPECT_EQ(s.text, "a-");
}

// Typed or pasted bytes that are no UTF-8 text never reach the field as
// characters: overlong forms, surrogates and values past U+10FFFF are
// refused like any other broken sequence, one U+FFFD each.
TEST(EditState, BrokenUtf8IsReplacedBeforeItIsInserted) {
  const std::string kFffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  // A byte that cannot continue the sequence before it ends that sequence: E0 80 AF gives three
  // U+FFFD, since 80 may not follow E0. E2 82 is a valid start cut short and gives one.
  const Case cases[] = {
      {"\xC0\xAF", kFffd + kFffd},                                // overlong "/"
      {"\xE0\x80\xAF", kFffd + kFffd + kFffd},                     // overlong, three bytes
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},                     // a surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},          // past U+10FFFF
      {"a\xE2\x82", "a" + kFffd},                                 // cut short: one for the whole start
      {"\xF0\x9F\x98(", kFffd + "("},
      {"h\xC3\xA9\xF0\x9F\x98\x80", "h\xC3\xA9\xF0\x9F\x98\x80"},  // well formed stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::valid_utf8(c.in), c.out);
    EditState s = with("", 0, 0);
    s.replace(std::nullopt, c.in);
    EXPECT_EQ(s.text, c.out);
    EXPECT_EQ(unicode::count_chars(s.text), unicode::count_chars(c.out));
  }
}

TEST(Utf16, OffsetsInsideASurrogatePairGoToTheNextCharacter) {
  std::string t =
      "a\xf0\x9f\x98\x80"
      "b";  // a😀b
  // In UTF-16 units the emoji takes 1 and 2 and b is 3; in bytes the emoji takes 1 to 4 and b is
  // 5.
  EXPECT_EQ(unicode::utf16_to_byte(t, 2), 5u);
  EXPECT_EQ(unicode::utf16_to_byte(t, 3), 5u);
  EXPECT_EQ(unicode::utf16_to_byte(t, 9), t.size());
  EXPECT_EQ(unicode::byte_to_utf16(t, 5), 3u);
  EXPECT_EQ(unicode::byte_to_utf16(t, 3), 1u);  // inside the emoji: floored
}

TEST(Utf16, LongMixedTextsAgreeWithCharacterByCharacterCounting) {
  std::string t;
  // One repeat has four more bytes than units, one for each é and two for the emoji, so the scales
  // drift apart along the text.
  for (int i = 0; i < 5; ++i)
    t += "plain ascii run "
         "\xc3\xa9"
         "t\xc3\xa9 "
         "\xf0\x9f\x98\x80"
         " more text here\n";
  // Units before each character boundary, counted one character at a time.
  std::vector<std::pair<size_t, size_t>> bounds;
  size_t units = 0;
  // There is no loop condition, so that the end of the text is recorded as a boundary too; the
  // break then comes before char_at() could be called there.
  for (size_t i = 0;; i = unicode::next(t, i)) {
    bounds.emplace_back(i, units);
    if (i >= t.size()) break;
    units += unicode::char_at(t, i) >= 0x10000 ? 2 : 1;
  }
  for (auto [byte, u] : bounds) {
    EXPECT_EQ(unicode::byte_to_utf16(t, byte), u) << byte;
    EXPECT_EQ(unicode::utf16_to_byte(t, u), byte) << u;
  }
}

}  // namespace
}  // namespace ui_kit::text_edit
