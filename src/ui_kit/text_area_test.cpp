/*
 * Checks the multi-line text model without a window. The tests set text, anchor and cursor as byte
 * offsets, run editing calls and compare the public text, selection and undo_stack with fixed
 * values. An LF counts as one byte in the expected offsets, and multi-byte characters count with
 * their full length.
 */
#include "ui_kit/text_area.h"

#include <gtest/gtest.h>

namespace ui_kit::text_area {
namespace {

// Anchor comes before cursor: at("hello", 1, 4) selects "ell" with the caret at its end. The
// offsets go straight into the fields, so nothing here clips them.
TextArea at(std::string text, uint64_t anchor, uint64_t cursor) {
  TextArea a(text, false);
  a.anchor = anchor;
  a.cursor = cursor;
  return a;
}

// One insert() per byte imitates single keystrokes, which undo may group; a longer insert() acts
// as a paste. Use ASCII here, as a multi-byte character would arrive in pieces.
void type(TextArea& a, std::string_view s) {
  for (char c : s) a.insert(std::string(1, c));
}

TEST(TextArea, LinesOfEmptyAndTrailingLineBreakTexts) {
  TextArea empty;
  EXPECT_EQ(empty.line_count(), 1u);
  auto l = empty.lines(0, 5);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].start, 0u);
  // Without a selection copy() takes the caret's line and ends it with an LF, even where the text
  // has none; cut() returns just the bytes it removed, here nothing, so revision stays 0.
  EXPECT_EQ(empty.copy(), "\n");
  EXPECT_EQ(empty.cut(), "");
  EXPECT_EQ(empty.revision, 0u);

  TextArea two("a\n", false);
  EXPECT_EQ(two.line_count(), 2u);
  EXPECT_EQ(two.line_range(1), (std::pair<uint64_t, uint64_t>{2, 2}));
  ASSERT_EQ(two.lines(1, 3).size(), 1u);
  EXPECT_EQ(two.lines(1, 3)[0].start, 2u);
  EXPECT_TRUE(two.lines(0, 0).empty());
  EXPECT_TRUE(TextArea("a", false).lines(1, 1).empty());
}

TEST(TextArea, TypingGroupsWordsIntoUndoSteps) {
  TextArea a;
  type(a, "abc def");
  EXPECT_EQ(a.undo_stack.size(), 3u);
  a.undo();
  EXPECT_EQ(a.text, "abc ");
  a.undo();
  EXPECT_EQ(a.text, "abc");
  a.undo();
  EXPECT_EQ(a.text, "");
  EXPECT_EQ(a.cursor, 0u);
  a.redo();
  EXPECT_EQ(a.text, "abc");
  // After a redo a typed letter starts a new step.
  a.insert("d");
  a.undo();
  EXPECT_EQ(a.text, "abc");
}

TEST(TextArea, TypingOverASelectionIsOneStepThatUndoesTheSelectionToo) {
  TextArea a = at("hello", 1, 4);
  // The "a" replaces "ell" and the "b" joins that step, so one undo brings back both text and
  // selection.
  type(a, "ab");
  EXPECT_EQ(a.text, "habo");
  EXPECT_EQ(a.undo_stack.size(), 1u);
  a.undo();
  EXPECT_EQ(a.text, "hello");
  EXPECT_EQ(a.anchor, 1u);
  EXPECT_EQ(a.cursor, 4u);
}

TEST(TextArea, PasteIsOneStepAndTheNextLetterAnother) {
  TextArea a;
  a.insert("xy");
  a.insert("z");
  EXPECT_EQ(a.undo_stack.size(), 2u);
  a.insert("a\r\nb");
  EXPECT_EQ(a.text, "xyza\nb");
}

TEST(TextArea, HistoryKeepsFiveHundredEdits) {
  TextArea a;
  // The 501st edit pushes out the oldest step; 500 undos then lead back to one space and the
  // remaining 100 must do nothing.
  for (int i = 0; i < 501; ++i) a.replace(a.text.size(), a.text.size(), " ", false);
  EXPECT_EQ(a.undo_stack.size(), 500u);
  for (int i = 0; i < 600; ++i) a.undo();
  EXPECT_EQ(a.text, " ");  // the first edit cannot be undone any more
}

struct IndentCase {
  const char* what;
  std::string text;
  uint64_t anchor, cursor;
  bool outdent;
  std::string result;
};

TEST(TextArea, TabAndOutdent) {
  // The unit is four spaces unless more lines of the whole text start with a tab than with spaces:
  // in the tab-led case three beat two, although no selected line starts with a tab. A line that
  // the selection's end merely touches at its start is indented too. Outdent takes one tab or up
  // to four spaces, so six leading spaces leave two.
  const IndentCase cases[] = {
      {"caret mid-line inserts the unit", "abcd", 2, 2, false, "ab    cd"},
      {"part of a line is replaced", "abcd", 1, 3, false, "a    d"},
      {"lines 0 to 2 from mid-line 0 to the start of 2", "ab\ncd\nef", 1, 6, false, "    ab\n    cd\n    ef"},
      {"tab-led lines win", "\ta\n\tb\n\tc\n    d\n    e\nx\ny", 12, 22, false,
       "\ta\n\tb\n\tc\n\t    d\n\t    e\n\tx\ny"},
      {"a tie gives spaces", "\ta\n\tb\n    c\n    d\nx\ny", 0, 3, false, "    \ta\n    \tb\n    c\n    d\nx\ny"},
      {"outdent", "\t  a\n      b\n  c\nd", 0, 17, true, "  a\n  b\nc\nd"},
      {"outdent of nothing", "a\nb", 0, 3, true, "a\nb"},
  };
  for (const auto& c : cases) {
    TextArea a = at(c.text, c.anchor, c.cursor);
    if (c.outdent) {
      a.outdent();
    } else {
      a.tab();
    }
    EXPECT_EQ(a.text, c.result) << c.what;
  }
  TextArea none = at("a\nb", 0, 3);
  none.outdent();
  EXPECT_TRUE(none.undo_stack.empty());
  TextArea block = at("ab\ncd\nef", 1, 6);
  // The selection grows from 1..6 to whole lines, 0..20, so another tab() would reach the same
  // three lines.
  block.tab();
  EXPECT_EQ(block.anchor, 0u);
  EXPECT_EQ(block.cursor, block.text.size());
}

TEST(TextArea, NewlineCarriesTheLeadingBlanks) {
  TextArea a = at("    abc", 7, 7);
  a.newline();
  EXPECT_EQ(a.text, "    abc\n    ");
  TextArea b = at("    abc", 2, 2);
  // Only the two blanks left of the caret are copied; with the two that stood right of it, "abc"
  // again has four.
  b.newline();
  EXPECT_EQ(b.text,
            "  \n  "
            "  abc");
  TextArea c = at("abc", 3, 3);
  c.newline();
  EXPECT_EQ(c.text, "abc\n");
  TextArea down = at("  ab\ncd", 3, 6);  // selection made downwards over a line break
  // Removes "b", the LF and "c", and takes the indentation from the line where the selection
  // starts, not from the caret's line "cd", which has none.
  down.newline();
  EXPECT_EQ(down.text, "  a\n  d");
}

TEST(TextArea, HomeTogglesAndVerticalKeepsTheGoalColumn) {
  TextArea a = at("  abc", 5, 5);
  a.home(false);
  EXPECT_EQ(a.cursor, 2u);
  a.home(false);
  EXPECT_EQ(a.cursor, 0u);
  a.home(false);
  EXPECT_EQ(a.cursor, 2u);
  TextArea blanks = at("   ", 0, 0);
  blanks.home(false);
  EXPECT_EQ(blanks.cursor, 3u);

  TextArea v = at("0123456789ab\nxyz\n0123456789ab", 10, 10);
  v.vertical(1, false);
  EXPECT_EQ(v.cursor, 16u);  // end of "xyz"
  v.vertical(1, false);
  EXPECT_EQ(v.cursor, 27u);  // column 10 again
  v.vertical(1, true);
  EXPECT_EQ(v.cursor, v.text.size());
  EXPECT_EQ(v.anchor, 27u);
  TextArea top = at("abc\ndef", 2, 2);
  top.vertical(-1, false);
  EXPECT_EQ(top.cursor, 0u);
}

TEST(TextArea, WordBoundariesStopAtLineBreaks) {
  EXPECT_EQ(word_left_of("a\n\nb", 3), 2u);
  EXPECT_EQ(word_right_of("ab   \ncd", 3), 5u);
  EXPECT_EQ(word_right_of("ab\ncd", 2), 5u);  // an LF right at the offset is crossed
  TextArea s = at("well, done", 0, 0);
  // The gap is selected by itself, 4 to 6, where EditState would run on into the next word.
  s.select_word_at(5);
  EXPECT_EQ(s.text.substr(s.anchor, s.cursor - s.anchor), ", ");
  s.select_word_at(1);
  EXPECT_EQ(s.text.substr(s.anchor, s.cursor - s.anchor), "well");
  TextArea lf = at("ab \ncd", 0, 0);
  lf.select_word_at(3);
  EXPECT_EQ(lf.anchor, 2u);
  EXPECT_EQ(lf.cursor, 3u);
}

TEST(TextArea, CutAndCopyOfTheCaretLine) {
  TextArea a = at("a\nb\nc", 2, 2);
  EXPECT_EQ(a.cut(), "b\n");
  EXPECT_EQ(a.text, "a\nc");
  TextArea last = at("a\nb\nc", 4, 4);
  EXPECT_EQ(last.copy(), "c\n");
  // The last line has no LF of its own, so copy() adds one, cut() does not, and the LF before the
  // line stays.
  EXPECT_EQ(last.cut(), "c");
  EXPECT_EQ(last.text, "a\nb\n");
}

TEST(TextArea, NormalizeAndCharacterSteps) {
  EXPECT_EQ(normalize("a\r\nb\rc\r\r\nd"), "a\nb\nc\n\nd");
  TextArea a =
      at("\xf0\x9f\x98\x80"
         "e\xcc\x81",
         0, 0);
  a.right(false);
  EXPECT_EQ(a.cursor, 4u);  // four bytes, one step
  a.right(false);
  a.right(false);
  EXPECT_EQ(a.cursor, 7u);  // base letter and combining mark: two steps
}

TEST(TextArea, CompositionIsOneEditAndRedoEndsItFirst) {
  // A composition over a selection that ends empty leaves the selection
  // removed, and that removal can be undone like any other.
  TextArea a = at("ab", 0, 2);
  a.set_marked("");
  EXPECT_EQ(a.text, "");
  a.undo();
  EXPECT_EQ(a.text, "ab");
  TextArea caret = at("ab", 2, 2);
  caret.set_marked("x");
  caret.set_marked("");
  EXPECT_EQ(caret.text, "ab");
  EXPECT_TRUE(caret.undo_stack.empty());

  TextArea b("x", true);
  b.set_marked("n");
  b.set_marked("ni");
  b.commit("\xe4\xbd\xa0");
  EXPECT_EQ(b.text, "x\xe4\xbd\xa0");
  EXPECT_EQ(b.undo_stack.size(), 1u);
  b.undo();
  EXPECT_EQ(b.text, "x");

  // Redo during a composition: the composition is recorded first, so the
  // marked range never points into text the redo moved.
  TextArea c("hello world", true);
  c.delete_word_back();
  c.undo();
  c.cursor = c.anchor = 0;
  c.set_marked("\xe3\x81\x82\xe3\x81\x82");
  // The recorded composition is a new edit that leaves nothing to redo, so "world" stays.
  c.redo();
  EXPECT_FALSE(c.marked);
  EXPECT_EQ(c.text, "\xe3\x81\x82\xe3\x81\x82hello world");
}

TEST(TextArea, ResetKeepsLineAndColumnWhereTheyExist) {
  TextArea a = at("abc\ndefgh", 8, 8);
  a.reset("x\nyz\nmore");
  EXPECT_EQ(a.position(), (std::pair<size_t, size_t>{1, 2}));
  a.reset("one");
  EXPECT_EQ(a.cursor, 2u);  // the last line, at the column kept
  EXPECT_TRUE(a.undo_stack.empty());
}

}  // namespace
}  // namespace ui_kit::text_area
