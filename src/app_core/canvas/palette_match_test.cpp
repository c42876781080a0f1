#include "app_core/canvas/palette_match.h"

#include <gtest/gtest.h>

namespace app_core::canvas::palette {
namespace {

struct ScoreCase {
  const char* query;
  const char* text;
  std::optional<int32_t> want;
};

TEST(PaletteScore, Table) {
  const ScoreCase cases[] = {
      // Word starts outweigh adjacency.
      {"fit", "Fit all", 10 * (9 + 6 + 6) - 7},
      {"fit", "New file tree", 10 * (9 + 6 + 9) - 9},
      // The best of the starts at 0, 3 and 5 (15, 2 and 10 points).
      {"te", "Test the merge", 141},
      // Spaces in the query are dropped; those of the text make word starts.
      {"f i t", "New file tree", 231},
      {"FIT", "new FILE tree", 231},
      {"help", "Open the user manual · help", 10 * (9 + 6 + 6 + 6) - 9},
      {"zz", "Fit all", std::nullopt},
      {"fit all and more", "Fit all", std::nullopt},
      {"tf", "Fit all", std::nullopt},  // order counts
      // Nothing to match: every text, even an empty one, scores 0.
      {"", "Undo", 0},
      {" \t\u3000", "", 0},
      {"a", "", std::nullopt},
      // Full lower-casing; accents are not folded.
      {"é", "Éclair", 10 * 9 - 6},
      {"e", "Éclair", std::nullopt},
      {"i\u0307", "\u0130stanbul", 10 * (9 + 6) - 9},
      // A letter after a digit is inside a word; after a dot it starts one.
      {"b", "2b", 10 * 1 - 2},
      {"b", ".b", 10 * 9 - 2},
      // Bytes that are not UTF-8 neither fail nor match letters.
      {"a", "\xff" "a", 10 * 9 - 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score(c.query, c.text), c.want) << '"' << c.query << "\" in \"" << c.text << '"';
  }
}

TEST(PaletteScore, LaterStartWithMorePointsWins) {
  // The first "n" (inside "Open") gives 1 + 1; the word start of "note" 9 + 6.
  EXPECT_EQ(score("no", "Open note"), 10 * 15 - 9);
}

TEST(PaletteRank, BestFirstTiesInListOrderShortTextsWinTies) {
  const std::vector<std::string> titles = {"Fit all", "New terminal", "New file tree", "Zoom in", "Undo"};
  EXPECT_EQ(rank("fit", titles), (std::vector<size_t>{2, 0}));
  // An empty query keeps the list's order.
  EXPECT_EQ(rank(" ", titles), (std::vector<size_t>{0, 1, 2, 3, 4}));
  // Same points (9 for the word start): the shorter text wins.
  const std::vector<std::string> same = {"New terminal", "New"};
  EXPECT_EQ(rank("n", same), (std::vector<size_t>{1, 0}));
  // Same score: the earlier one first.
  const std::vector<std::string> equal = {"Redo abcdef", "Redo ghijkl"};
  EXPECT_EQ(rank("r", equal), (std::vector<size_t>{0, 1}));
  EXPECT_TRUE(rank("qqq", titles).empty());
}

}  // namespace
}  // namespace app_core::canvas::palette
