/*
 * Drives a TerminalModel with numbered lines and escape sequences, then checks which lines stay on
 * the screen, which go to the history and where the view stands. The first tests cover the history
 * limit, the view's offset and the alternate screen; the rest cover scroll regions and sequences
 * that move, erase or overwrite cells. Lines count from the top of the live screen, so -1 is the
 * newest history line and a display offset of n puts line -n in the top row.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/testing/test_support.h"

namespace term {
namespace {

using testing::lines_text;
using testing::shown_text;

// The range is half-open, and the last CR LF leaves the cursor on an empty row, so n lines take n
// + 1 rows.
std::string numbered_lines(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += "line " + std::to_string(i) + "\r\n";
  return out;
}

TEST(ScrollbackTest, KeepsTheLastTenThousandLines) {
  auto model = TerminalModel::with_scrollback(80, 24, 10000);
  model.advance(numbered_lines(0, 10050));
  EXPECT_EQ(model.history_size(), 10000u);
  // 10050 lines and the empty cursor line: 24 on screen, 10000 above.
  EXPECT_EQ(lines_text(model, -10000, -10000), "line 27\n");
  EXPECT_EQ(lines_text(model, -1, 0), "line 10026\nline 10027\n");
  model.scroll(1'000'000);
  EXPECT_EQ(model.display_offset(), 10000u);
  snapshot::Snapshot snap;
  model.snapshot(snap);
  EXPECT_EQ(snap.rows[0][0].text, "line 27");
  EXPECT_EQ(snap.display_offset, 10000u);
}

TEST(ScrollbackTest, NoScrollbackKeepsNothing) {
  auto model = TerminalModel::with_scrollback(20, 3, 0);
  model.advance(numbered_lines(0, 50));
  EXPECT_EQ(model.history_size(), 0u);
  model.scroll(5);
  EXPECT_EQ(model.display_offset(), 0u);
  EXPECT_EQ(model.screen_text(), "line 48\nline 49");
}

TEST(ScrollbackTest, ScrollIsClamped) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  model.advance(numbered_lines(0, 5));  // 6 lines with the cursor line: 3 above
  EXPECT_EQ(model.history_size(), 3u);
  model.scroll(5);
  EXPECT_EQ(model.display_offset(), 3u);
  model.scroll(-10);
  EXPECT_EQ(model.display_offset(), 0u);
  model.scroll(2);
  model.scroll_to_bottom();
  EXPECT_EQ(model.display_offset(), 0u);
}

TEST(ScrollbackTest, ScrolledBackViewStaysOnItsLines) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  model.advance(numbered_lines(0, 10));
  model.scroll(2);
  const std::string before = shown_text(model);
  // Five more rows go into the history, so the offset must grow from 2 to 7 for the same text to
  // stay in view.
  model.advance(numbered_lines(10, 15));
  EXPECT_EQ(model.display_offset(), 7u);
  EXPECT_EQ(shown_text(model), before);
}

TEST(ScrollbackTest, AlternateScreenHasNone) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  model.advance(numbered_lines(0, 10));
  EXPECT_EQ(model.history_size(), 8u);
  model.scroll(2);
  model.advance("\x1b[?1049h");
  EXPECT_EQ(model.display_offset(), 0u);
  model.advance(numbered_lines(100, 150));
  EXPECT_EQ(model.history_size(), 0u);
  model.advance("\x1b[?1049l");
  EXPECT_EQ(model.history_size(), 8u);
  EXPECT_EQ(lines_text(model, -8, -8), "line 0\n");
  EXPECT_EQ(model.screen_text(), "line 8\nline 9");
}

TEST(ScrollbackTest, ScrollRegionAtTheTopFeedsTheHistory) {
  auto model = TerminalModel::with_scrollback(20, 4, 100);
  // A status line on the last row, output scrolling above it.
  model.advance("\x1b[4;1Hstatus\x1b[1;3r\x1b[1;1H");
  // The region has three rows: two line feeds move the cursor down, the other four scroll, and
  // each scroll sends the region's top row to the history.
  model.advance(numbered_lines(0, 6));
  EXPECT_EQ(model.screen_text(), "line 4\nline 5\n\nstatus");
  EXPECT_EQ(model.history_size(), 4u);
  EXPECT_EQ(lines_text(model, -4, -1), "line 0\nline 1\nline 2\nline 3\n");
}

TEST(ScrollbackTest, ScrollRegionBelowTheTopDoesNot) {
  auto model = TerminalModel::with_scrollback(20, 4, 100);
  model.advance("title\x1b[2;4r\x1b[2;1H");
  model.advance(numbered_lines(0, 6));
  EXPECT_EQ(model.screen_text(), "title\nline 4\nline 5");
  EXPECT_EQ(model.history_size(), 0u);
}

TEST(ScrollbackTest, ReverseScrollAndInsertedLines) {
  auto model = TerminalModel::with_scrollback(20, 4, 100);
  // Reverse index pushes d off the bottom; rows lost that way, or by inserting and deleting lines
  // below, do not reach the history.
  model.advance("a\r\nb\r\nc\r\nd\x1b[H\x1bM");  // reverse index at the top
  EXPECT_EQ(model.screen_text(), "\na\nb\nc");
  model.advance("\x1b[2;1H\x1b[2L");  // insert two lines at row 2
  EXPECT_EQ(model.screen_text(), "\n\n\na");
  EXPECT_EQ(model.history_size(), 0u);
  model.advance("\x1b[4;1H\x1b[M");  // delete the last line
  EXPECT_EQ(model.screen_text(), "");
  EXPECT_EQ(model.history_size(), 0u);
}

TEST(ScrollbackTest, EraseInDisplayAndLine) {
  auto model = TerminalModel::with_scrollback(10, 3, 100);
  model.advance("abcdef\r\nghijkl\r\nmnopqr\x1b[2;3H\x1b[K");
  EXPECT_EQ(model.screen_text(), "abcdef\ngh\nmnopqr");
  // Erasing leaves the cursor at row 2, column 3, so this sequence and the J after it work from
  // the same cell.
  model.advance("\x1b[1K");
  EXPECT_EQ(model.screen_text(), "abcdef\n\nmnopqr");
  model.advance("\x1b[J");
  EXPECT_EQ(model.screen_text(), "abcdef");
  model.advance("\x1b[2J");
  EXPECT_EQ(model.screen_text(), "");
}

TEST(ScrollbackTest, InsertAndDeleteCharacters) {
  auto model = TerminalModel::with_scrollback(10, 2, 0);
  model.advance("abcdef\x1b[1;3H\x1b[2@");
  EXPECT_EQ(model.screen_text(), "ab  cdef");
  // Three cells go from column 3 on: the two inserted blanks and c. The rest moves left.
  model.advance("\x1b[3P");
  EXPECT_EQ(model.screen_text(), "abdef");
  model.advance("\x1b[1;1H\x1b[2X");
  EXPECT_EQ(model.screen_text(), "  def");
}

TEST(ScrollbackTest, OverwritingHalfAWideCharacterClearsTheOtherHalf) {
  auto model = TerminalModel::with_scrollback(10, 2, 0);
  // The two characters fill columns 1 to 4 in pairs. Column 2 is the second half of the first one,
  // so its other half in column 1 turns blank.
  model.advance("\xe4\xb8\xad\xe6\x96\x87\x1b[1;2Hx");
  EXPECT_EQ(model.screen_text(), " x\xe6\x96\x87");
  model.advance("\x1b[1;4Hy");
  EXPECT_EQ(model.screen_text(), " x y");
}

}  // namespace
}  // namespace term
