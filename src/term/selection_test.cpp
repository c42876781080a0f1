/*
 * Feeds output to a TerminalModel, selects between two cells and checks the text or range the
 * model reports. `with` builds the model; `select` starts, extends and reads a selection in that
 * order. Positions are {line, column}, counted from 0 at the top of the screen, with negative
 * lines in the history. The last three tests take these steps one by one, because output must
 * arrive between making the selection and reading it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "term/testing/test_support.h"

namespace term {
namespace {

std::optional<std::string> select(TerminalModel& model, SelectionKind kind, Point from, Side from_side, Point to,
                                  Side to_side) {
  model.start_selection(kind, from, from_side);
  model.extend_selection(to, to_side);
  return model.selection_text();
}

TerminalModel with(std::string_view output, std::uint16_t cols = 12, std::uint16_t rows = 4) {
  auto model = TerminalModel::with_scrollback(cols, rows, 100);
  model.advance(output);
  return model;
}

TEST(SelectionTest, Simple) {
  auto model = with("hello world\r\nsecond line\r\nthird");
  struct Case {
    const char* name;
    Point from;
    Side from_side;
    Point to;
    Side to_side;
    std::optional<std::string> expected;
  };
  const Side L = Side::left;
  const Side R = Side::right;
  // The sides decide whether an end cell counts: from the right of column 3 to the left of column
  // 4 there is no cell, so the result is no text rather than an empty string. "second line" ends
  // in column 10, so an end in the blank column 11 takes in the line feed.
  const Case cases[] = {
      {"one word", {0, 0}, L, {0, 4}, R, "hello"},
      {"backwards", {0, 4}, R, {0, 0}, L, "hello"},
      {"end on the left side leaves the cell", {0, 0}, L, {0, 5}, L, "hello"},
      {"start on the right side leaves the cell", {0, 5}, R, {0, 10}, R, "world"},
      {"nothing between the halves", {0, 3}, R, {0, 4}, L, std::nullopt},
      {"one side of one cell", {0, 3}, L, {0, 3}, L, std::nullopt},
      {"one cell", {0, 3}, L, {0, 3}, R, "l"},
      {"across lines", {0, 6}, L, {1, 5}, R, "world\nsecond"},
      {"to the end of a line adds its line feed", {1, 7}, L, {1, 11}, R, "line\n"},
      {"blanks after the text", {2, 7}, L, {2, 10}, R, std::nullopt},
      {"blank line in the middle", {2, 0}, L, {3, 2}, R, "third\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(select(model, SelectionKind::simple, c.from, c.from_side, c.to, c.to_side), c.expected) << c.name;
}

TEST(SelectionTest, WrappedLinesJoinWithoutLineBreak) {
  // At 10 columns "abcdef" wraps to row 1, which puts "next" on row 2.
  auto model = with("0123456789abcdef\r\nnext", 10);
  EXPECT_EQ(select(model, SelectionKind::simple, {0, 5}, Side::left, {1, 3}, Side::right), "56789abcd");
  EXPECT_EQ(select(model, SelectionKind::simple, {0, 0}, Side::left, {2, 3}, Side::right), "0123456789abcdef\nnext");
}

TEST(SelectionTest, WideCharacterComesOnce) {
  // The wide characters take columns 1-2 and 3-4, b column 5. The literal is split because the hex
  // escape would otherwise swallow the b.
  auto model = with(
      "a\xe4\xb8\xad\xe6\x96\x87"
      "b");
  EXPECT_EQ(select(model, SelectionKind::simple, {0, 0}, Side::left, {0, 5}, Side::right),
            "a\xe4\xb8\xad\xe6\x96\x87"
            "b");
  // Starting on the right half still gives the character.
  EXPECT_EQ(select(model, SelectionKind::simple, {0, 2}, Side::left, {0, 2}, Side::right), "\xe4\xb8\xad");
}

TEST(SelectionTest, ZeroWidthCharactersAreKept) {
  auto model = with("cafe\xcc\x81!");
  EXPECT_EQ(select(model, SelectionKind::simple, {0, 0}, Side::left, {0, 4}, Side::right), "cafe\xcc\x81!");
}

TEST(SelectionTest, Word) {
  auto model = with("ls -la ~/src,(x)\r\nfoo:bar", 20);
  struct Case {
    const char* name;
    Point at;
    std::string expected;
  };
  // Both ends are the same side of one cell, which selects nothing in simple mode; word mode grows
  // it to the word around the cell.
  const Case cases[] = {
      {"plain word", {0, 1}, "ls"},         {"dash is no separator", {0, 4}, "-la"}, {"path", {0, 9}, "~/src"},
      {"inside parentheses", {0, 14}, "x"}, {"on a separator", {0, 12}, ","},        {"colon", {1, 5}, "bar"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(select(model, SelectionKind::word, c.at, Side::left, c.at, Side::left), c.expected) << c.name;
  // Dragging extends to the word under the pointer.
  EXPECT_EQ(select(model, SelectionKind::word, {0, 1}, Side::left, {0, 4}, Side::left), "ls -la");
}

TEST(SelectionTest, WordAcrossSoftWrap) {
  // At 8 columns the word is split into "abcde" and "fghij", so a click on g must reach back to
  // row 0.
  auto model = with("xx abcdefghij yy", 8);
  EXPECT_EQ(select(model, SelectionKind::word, {1, 1}, Side::left, {1, 1}, Side::left), "abcdefghij");
}

TEST(SelectionTest, LineEndsWithLineFeed) {
  // Row 1 holds the wrapped rest "abc"; choosing it must give the whole line from row 0.
  auto model = with("0123456789abc\r\nnext\r\nlast", 10);
  EXPECT_EQ(select(model, SelectionKind::line, {1, 2}, Side::left, {1, 2}, Side::left), "0123456789abc\n");
  EXPECT_EQ(select(model, SelectionKind::line, {2, 0}, Side::left, {3, 0}, Side::left), "next\nlast\n");
}

TEST(SelectionTest, Block) {
  auto model = with("abcdef\r\nghijkl   x\r\nmn");
  EXPECT_EQ(select(model, SelectionKind::block, {0, 1}, Side::left, {2, 3}, Side::right), "bcd\nhij\nn");
  EXPECT_EQ(select(model, SelectionKind::block, {2, 3}, Side::right, {0, 1}, Side::left), "bcd\nhij\nn");
  // Trailing blanks of each line go.
  EXPECT_EQ(select(model, SelectionKind::block, {0, 4}, Side::left, {1, 8}, Side::right), "ef\nkl");
}

TEST(SelectionTest, FollowsItsTextAsOutputScrolls) {
  auto model = with("first\r\nsecond\r\nthird\r\n", 10, 4);
  model.start_selection(SelectionKind::simple, Point{1, 0}, Side::left);
  model.extend_selection(Point{1, 5}, Side::right);
  model.advance("4\r\n5\r\n6\r\n");
  EXPECT_EQ(model.selection_range(), (SelectionRange{{-2, 0}, {-2, 5}, false}));
  EXPECT_EQ(model.selection_text(), "second");
}

TEST(SelectionTest, GoneWhenItsLinesLeaveTheHistory) {
  auto model = TerminalModel::with_scrollback(10, 2, 3);
  model.advance("keep\r\n");
  model.start_selection(SelectionKind::simple, Point{0, 0}, Side::left);
  model.extend_selection(Point{0, 3}, Side::right);
  // Five scrolls would take "keep" to line -5, but the history ends at -3.
  model.advance("1\r\n2\r\n3\r\n4\r\n5\r\n");
  EXPECT_FALSE(model.selection_range());
  EXPECT_FALSE(model.selection_text());
}

TEST(SelectionTest, ClearedWhenTheScreenSwitches) {
  auto model = with("text");
  model.start_selection(SelectionKind::simple, Point{0, 0}, Side::left);
  model.extend_selection(Point{0, 3}, Side::right);
  model.advance("\x1b[?1049h");
  EXPECT_FALSE(model.selection_text());
}

}  // namespace
}  // namespace term
