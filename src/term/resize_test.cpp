/*
 * Drives a terminal model through changes of size and checks what the user would see: screen text,
 * history, selection, scroll position and replies. Most tests write some output, resize, and often
 * write one more character, which reveals where the cursor ended up. Sizes are given as columns,
 * then rows. Text on the primary screen is wrapped anew when the width changes, while the
 * alternate screen is cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/testing/test_support.h"

namespace term {
namespace {

using testing::lines_text;

// Five lines on three rows leave "1" and "2" in history. Selection points count from the top of
// the screen and not of the scrolled view, so row 0 is "3" even with the view one line back.
TEST(ResizeTest, SameSizeChangesNothing) {
  auto model = TerminalModel::with_scrollback(10, 3, 100);
  model.advance("1\r\n2\r\n3\r\n4\r\n5");
  model.scroll(1);
  model.start_selection(SelectionKind::simple, Point{0, 0}, Side::left);
  model.extend_selection(Point{1, 0}, Side::right);
  model.resize(10, 3);
  EXPECT_EQ(model.display_offset(), 1u);
  EXPECT_EQ(model.selection_text(), "3\n4");
}

// Only breaks made by wrapping are undone. The line end written as CR LF survives every width.
TEST(ResizeTest, NarrowerRewrapsAndWiderJoins) {
  auto model = TerminalModel::with_scrollback(10, 4, 100);
  model.advance("abcdefghij\r\nxy");
  model.resize(5, 4);
  EXPECT_EQ(model.screen_text(), "abcde\nfghij\nxy");
  model.advance("Z");
  EXPECT_EQ(model.screen_text(), "abcde\nfghij\nxyZ");
  model.resize(10, 4);
  EXPECT_EQ(model.screen_text(), "abcdefghij\nxyZ");
  model.resize(20, 4);
  EXPECT_EQ(model.screen_text(), "abcdefghij\nxyZ");  // a hard line end stays
}

TEST(ResizeTest, SoftWrappedOutputJoinsWhenWidened) {
  auto model = TerminalModel::with_scrollback(5, 4, 100);
  model.advance("abcdefghij");  // wraps once and waits at the margin
  EXPECT_EQ(model.screen_text(), "abcde\nfghij");
  model.resize(12, 4);
  EXPECT_EQ(model.screen_text(), "abcdefghij");
  model.advance("k");
  EXPECT_EQ(model.screen_text(), "abcdefghijk");
}

// The ten characters become rows of 4, 4 and 2, so the cursor's offset of 10 falls in the third
// row at column 2.
TEST(ResizeTest, CursorFollowsItsText) {
  auto model = TerminalModel::with_scrollback(10, 4, 100);
  model.advance("$ abcdefgh");  // cursor after "h" at column 10 of 10... wrap pending
  model.resize(4, 4);
  model.advance("X");
  EXPECT_EQ(model.screen_text(), "$ ab\ncdef\nghX");
  model.resize(20, 4);
  model.advance("Y");
  EXPECT_EQ(model.screen_text(), "$ abcdefghXY");
}

// Ten cells in rows of 6 leave four in the second row. It has room, so the wait at the margin ends
// and "k" follows directly.
TEST(ResizeTest, PendingWrapWhenNarrowed) {
  auto model = TerminalModel::with_scrollback(10, 4, 100);
  model.advance("abcdefghij");  // full row: the next character wraps
  model.resize(6, 4);
  model.advance("k");
  EXPECT_EQ(model.screen_text(), "abcdef\nghijk");
}

// Six cells fill two rows of three exactly, so the cursor needs a third row, which still belongs
// to the same line. In the second half that extra row pushes "abc" into history.
TEST(ResizeTest, PendingWrapStillAtTheMargin) {
  auto model = TerminalModel::with_scrollback(6, 4, 100);
  model.advance("abcdef");
  model.resize(3, 4);
  model.advance("g");
  EXPECT_EQ(model.screen_text(), "abc\ndef\ng");
  EXPECT_EQ(lines_text(model, 0, 0), "abcdefg\n");

  // On the last row the screen scrolls to make room.
  auto bottom = TerminalModel::with_scrollback(6, 2, 100);
  bottom.advance("\r\nabcdef");
  bottom.resize(3, 2);
  bottom.advance("g");
  EXPECT_EQ(bottom.screen_text(), "def\ng");
  EXPECT_EQ(lines_text(bottom, -1, -1), "abcdefg\n");
}

// "d" is at offset 3, which is still in the first row of four, so "X" replaces it there.
TEST(ResizeTest, CursorInsideALineKeepsItsPlace) {
  auto model = TerminalModel::with_scrollback(10, 4, 100);
  model.advance("abcdefghij\x1b[1;4H");  // cursor on "d"
  model.resize(4, 4);
  model.advance("X");
  EXPECT_EQ(model.screen_text(), "abcX\nefgh\nij");
}

// At 3 columns the character doesn't fit after "ab", so the last column stays unused. Widening to
// 8 must not leave a gap there.
TEST(ResizeTest, WideCharacterMovesWhole) {
  auto model = TerminalModel::with_scrollback(4, 4, 100);
  model.advance(
      "ab\xe4\xb8\xad"
      "c");
  EXPECT_EQ(model.screen_text(), "ab\xe4\xb8\xad\nc");
  model.resize(3, 4);
  EXPECT_EQ(model.screen_text(), "ab\n\xe4\xb8\xad c");
  EXPECT_EQ(lines_text(model, 0, 0),
            "ab\xe4\xb8\xad"
            "c\n");  // still one logical line
  model.resize(8, 4);
  EXPECT_EQ(model.screen_text(), "ab\xe4\xb8\xad c");
}

// All four rows have text, so shrinking sends "1" and "2" to history. Growing to 5 takes both back
// and adds one blank row at the bottom.
TEST(ResizeTest, RowsOnlyMovesLinesBetweenScreenAndHistory) {
  auto model = TerminalModel::with_scrollback(10, 4, 100);
  model.advance("1\r\n2\r\n3\r\n4");
  model.resize(10, 2);
  EXPECT_EQ(model.screen_text(), "3\n4");
  EXPECT_EQ(model.history_size(), 2u);
  model.advance("5");
  EXPECT_EQ(model.screen_text(), "3\n45");
  model.resize(10, 5);
  EXPECT_EQ(model.screen_text(), "1\n2\n3\n45");
  EXPECT_EQ(model.history_size(), 0u);
}

TEST(ResizeTest, FewerRowsDropBlankRowsBelowTheCursorFirst) {
  auto model = TerminalModel::with_scrollback(10, 6, 100);
  model.advance("1\r\n2");
  model.resize(10, 3);
  EXPECT_EQ(model.screen_text(), "1\n2");
  EXPECT_EQ(model.history_size(), 0u);
}

// The first line takes two rows of 6, so five rows exist and three are in history. At 12 columns
// it takes one, which leaves four rows and two in history.
TEST(ResizeTest, HistoryIsRewrapped) {
  auto model = TerminalModel::with_scrollback(6, 2, 100);
  model.advance("abcdefghijkl\r\n1\r\n2\r\n3");
  EXPECT_EQ(model.history_size(), 3u);
  model.resize(12, 2);
  EXPECT_EQ(model.history_size(), 2u);
  EXPECT_EQ(lines_text(model, -2, -1), "abcdefghijkl\n1\n");
  EXPECT_EQ(model.screen_text(), "2\n3");
}

// Shrinking drops the blank row and pushes "one" into history, so "two" changes its row and the
// selection has to move with it.
TEST(ResizeTest, SelectionSurvivesRowsButNotColumns) {
  auto model = TerminalModel::with_scrollback(10, 4, 100);
  model.advance("one\r\ntwo\r\nthree");
  model.start_selection(SelectionKind::simple, Point{1, 0}, Side::left);
  model.extend_selection(Point{1, 2}, Side::right);
  model.resize(10, 2);
  EXPECT_EQ(model.selection_text(), "two");
  model.resize(10, 6);
  EXPECT_EQ(model.selection_text(), "two");
  model.resize(9, 6);
  EXPECT_FALSE(model.selection_text());
}

TEST(ResizeTest, DisplayOffsetIsClamped) {
  auto model = TerminalModel::with_scrollback(10, 2, 100);
  model.advance("1\r\n2\r\n3\r\n4");
  model.scroll(2);
  model.resize(10, 4);  // the history moves back onto the screen
  EXPECT_EQ(model.history_size(), 0u);
  EXPECT_EQ(model.display_offset(), 0u);
}

// The row dropped at the top doesn't come back when the screen grows again. The primary screen
// behind it keeps its wrapped line whole through both resizes.
TEST(ResizeTest, AlternateScreenIsCutNotRewrapped) {
  auto model = TerminalModel::with_scrollback(10, 3, 100);
  model.advance("primary line\r\n");
  model.advance("\x1b[?1049h\x1b[Habcdefghij\r\nrow2\x1b[3;1Hlast");
  model.resize(5, 2);
  EXPECT_EQ(model.screen_text(), "row2\nlast");  // the top row left to keep the cursor
  model.resize(8, 3);
  EXPECT_EQ(model.screen_text(), "row2\nlast");
  model.advance("\x1b[?1049l");
  EXPECT_EQ(lines_text(model, 0, 0), "primary line\n");
}

// Three tabs reach columns 8, 16 and 24. The last two lie outside the 10 columns the model began
// with.
TEST(ResizeTest, TabStopsFollowNewColumns) {
  auto model = TerminalModel::with_scrollback(10, 2, 0);
  model.resize(40, 2);
  model.advance("\t\t\tx");
  EXPECT_EQ(model.screen_text(), std::string(24, ' ') + "x");
}

// The reply gives rows before columns, the reverse of the order resize() takes them in.
TEST(ResizeTest, TextAreaReportFollowsSize) {
  auto model = TerminalModel::with_scrollback(10, 2, 0);
  model.resize(33, 7);
  EXPECT_EQ(model.advance("\x1b[18t").reply, "\x1b[8;7;33t");
}

}  // namespace
}  // namespace term
