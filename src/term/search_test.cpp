/*
 * Runs TerminalModel::find on small screens and checks its result together with the selection and
 * the view it leaves behind. The result is a pair: the match's place counted from the oldest, and
 * the number of matches. A first find of a query gives the newest match, and repeated calls with
 * the same query step on from there, so the order of calls within a test matters. The later tests
 * cover the count limit, overlaps, soft wraps, scrolling into view and the ways a find ends or
 * fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/testing/test_support.h"

namespace term {
namespace {

using Result = std::optional<std::pair<std::size_t, std::size_t>>;
using Found = std::pair<std::size_t, std::size_t>;

TEST(SearchTest, PeriodIsLiteral) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  // A period taken as a wildcard would match axb too and give a count of 2.
  model.advance("axb a.b");
  EXPECT_EQ(model.find("a.b", false), Result(Found{1, 1}));
  EXPECT_EQ(model.selection_text(), "a.b");
  EXPECT_EQ(model.selection_range(), (SelectionRange{{0, 4}, {0, 6}, false}));
}

TEST(SearchTest, OtherPatternCharactersAreLiteral) {
  auto model = TerminalModel::with_scrollback(30, 3, 100);
  model.advance("aaa (a+)* [x] ^$ {1} a|b #&-~\\");
  for (const char* q : {"(a+)*", "[x]", "^$", "{1}", "a|b", "#&-~\\"})
    EXPECT_EQ(model.find(q, false), Result(Found{1, 1})) << q;
}

TEST(SearchTest, CaseMattersOnlyWithAnUpperCaseLetter) {
  auto model = TerminalModel::with_scrollback(30, 3, 100);
  model.advance("Error error ERROR \xc3\x89t\xc3\xa9");
  EXPECT_EQ(model.find("error", false), Result(Found{3, 3}));  // nearest the end first
  EXPECT_EQ(model.selection_text(), "ERROR");
  EXPECT_EQ(model.find("Error", false), Result(Found{1, 1}));
  EXPECT_EQ(model.find("ERROR", false), Result(Found{1, 1}));
  EXPECT_EQ(model.find("\xc3\xa9t\xc3\xa9", false), Result(Found{1, 1}));  // folds beyond ASCII
  // The upper-case letters make this query exact, and the text has a lower-case t.
  EXPECT_EQ(model.find("\xc3\x89T\xc3\x89", false), std::nullopt);
}

TEST(SearchTest, StepsThroughMatchesAndWraps) {
  auto model = TerminalModel::with_scrollback(20, 4, 100);
  model.advance("one x\r\ntwo x\r\nthree x");
  EXPECT_EQ(model.find("x", false), Result(Found{3, 3}));
  EXPECT_EQ(model.selection_range(), (SelectionRange{{2, 6}, {2, 6}, false}));
  // Places count from the oldest match, so going backward lowers them from 3 to 1.
  EXPECT_EQ(model.find("x", true), Result(Found{2, 3}));
  EXPECT_EQ(model.find("x", true), Result(Found{1, 3}));
  EXPECT_EQ(model.find("x", true), Result(Found{3, 3}));   // wraps to the end
  EXPECT_EQ(model.find("x", false), Result(Found{1, 3}));  // wraps to the oldest
  EXPECT_EQ(model.find("x", false), Result(Found{2, 3}));
}

TEST(SearchTest, CountStopsAt999) {
  auto model = TerminalModel::with_scrollback(80, 10, 2000);
  std::string out;
  for (int i = 0; i < 1500; ++i) out += "needle\r\n";
  model.advance(out);
  EXPECT_EQ(model.find("needle", false), Result(Found{0, 999}));  // the newest is beyond the count
  EXPECT_EQ(model.find("needle", false), Result(Found{1, 999}));  // wraps to the oldest
  // 1501 rows with 10 on screen leave 1491 in the history, under the limit of 2000, so the oldest
  // needle is still there, in the top history line.
  EXPECT_EQ(model.display_offset(), model.history_size());
  EXPECT_EQ(model.find("needle", false), Result(Found{2, 999}));
}

TEST(SearchTest, CountsDisjointMatches) {
  auto model = TerminalModel::with_scrollback(20, 2, 0);
  model.advance("aaaa");
  // Finding goes by every match, counting by disjoint ones: the last match
  // (columns 2-3) is the second of "aa|aa".
  EXPECT_EQ(model.find("aa", false), Result(Found{2, 2}));
  EXPECT_EQ(model.selection_range(), (SelectionRange{{0, 2}, {0, 3}, false}));
  // Going back, the next match must end before the last one starts.
  EXPECT_EQ(model.find("aa", true), Result(Found{1, 2}));
  EXPECT_EQ(model.selection_range(), (SelectionRange{{0, 0}, {0, 1}, false}));
}

TEST(SearchTest, MatchesAcrossSoftWrapsButNotLineEnds) {
  auto model = TerminalModel::with_scrollback(5, 4, 100);
  // At 5 columns the first line splits into abcde and fgh, joined by a soft wrap; y and z are
  // parted by a real line end.
  model.advance("abcdefgh\r\nxy\r\nz");
  EXPECT_EQ(model.find("def", false), Result(Found{1, 1}));
  EXPECT_EQ(model.selection_range(), (SelectionRange{{0, 3}, {1, 0}, false}));
  EXPECT_EQ(model.find("yz", false), std::nullopt);
}

TEST(SearchTest, BringsTheMatchIntoView) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  model.advance("target\r\n");
  for (int i = 0; i < 20; ++i) model.advance("filler\r\n");
  EXPECT_EQ(model.find("target", false), Result(Found{1, 1}));
  EXPECT_EQ(model.display_offset(), model.history_size());  // the match is the top row
  // The newest "filler" lies below the view: it becomes the bottom row.
  EXPECT_EQ(model.find("filler", false), Result(Found{20, 20}));
  EXPECT_EQ(model.display_offset(), 1u);
  // The one before is already in view: nothing moves.
  EXPECT_EQ(model.find("filler", true), Result(Found{19, 20}));
  EXPECT_EQ(model.display_offset(), 1u);
}

TEST(SearchTest, EmptyQueryEndsTheFind) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  model.advance("abc");
  ASSERT_TRUE(model.find("b", false));
  // The find above made this selection, so ending the find clears it.
  EXPECT_EQ(model.find("", false), std::nullopt);
  EXPECT_FALSE(model.selection_text());

  // Without a find, an empty query leaves the selection alone.
  model.start_selection(SelectionKind::simple, Point{0, 0}, Side::left);
  model.extend_selection(Point{0, 0}, Side::right);
  EXPECT_EQ(model.find("", false), std::nullopt);
  EXPECT_EQ(model.selection_text(), "a");
}

TEST(SearchTest, NoMatchKeepsTheSelection) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  model.advance("abc");
  ASSERT_TRUE(model.find("b", false));
  // The new query replaces b as the find in progress, but without a match the selection is not
  // touched.
  EXPECT_EQ(model.find("zzz", false), std::nullopt);
  EXPECT_EQ(model.selection_text(), "b");
}

TEST(SearchTest, InvalidQueryFindsNothing) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  model.advance("abc");
  // The byte 0xff occurs in no valid UTF-8 text, so prepare gives no state.
  EXPECT_EQ(model.find("\xff", false), std::nullopt);
}

TEST(SearchTest, WideCharactersAreSelectedWhole) {
  auto model = TerminalModel::with_scrollback(20, 3, 100);
  model.advance("x\xe4\xb8\xad\xe6\x96\x87y");
  EXPECT_EQ(model.find("\xe4\xb8\xad\xe6\x96\x87", false), Result(Found{1, 1}));
  // Column 0 holds x, and the wide characters take columns 1-2 and 3-4; the end covers the second
  // half of the last one.
  EXPECT_EQ(model.selection_range(), (SelectionRange{{0, 1}, {0, 4}, false}));
}

}  // namespace
}  // namespace term
