#include "app_core/canvas/palette_match.h"

#include <gtest/gtest.h>

namespace app_core::canvas::palette {
namespace {

struct ScoreCase {
  const char* query;
  const char* text;
  std::optional<int32_t> want;
};

// The kinds of match, best last.
constexpr int32_t kInsideWord = kTierStep;
constexpr int32_t kFromWordStart = 2 * kTierStep;

TEST(PaletteScore, Table) {
  const ScoreCase cases[] = {
      // The query as one run beats its letters at word starts; among
      // scattered letters word starts outweigh adjacency.
      {"fit", "Fit all", kFromWordStart + 10 * (9 + 6 + 6) - 7},
      {"fit", "New file tree", 10 * (9 + 6 + 9) - 9},
      {"team", "Team\u2026", kFromWordStart + 10 * (9 + 6 + 6 + 6) - 5},
      {"team", "Switch to layer: Add mul", 10 * (9 + 1 + 9 + 9) - 9},
      // A run inside a word, blanks as typed standing for any blank.
      {"ream", "Dream on", kInsideWord + 10 * (1 + 6 + 6 + 6) - 8},
      {"new  term", "New\tterminal", kFromWordStart + 10 * (9 + 6 + 6 + 9 + 6 + 6 + 6) - 9},
      {" all ", "Fit all", kFromWordStart + 10 * (9 + 6 + 6) - 7},
      // The best of the starts at 0, 3 and 5 (15, 2 and 10 points).
      {"te", "Test the merge", kFromWordStart + 141},
      // Spaces in the query are dropped; those of the text make word starts.
      {"f i t", "New file tree", 231},
      {"FIT", "new FILE tree", 231},
      {"help", "Open the user manual · help", kFromWordStart + 10 * (9 + 6 + 6 + 6) - 9},
      {"zz", "Fit all", std::nullopt},
      {"fit all and more", "Fit all", std::nullopt},
      {"tf", "Fit all", std::nullopt},  // order counts
      // Nothing to match: every text, even an empty one, scores 0.
      {"", "Undo", 0},
      {" \t\u3000", "", 0},
      {"a", "", std::nullopt},
      // Full lower-casing; accents are not folded.
      {"é", "Éclair", kFromWordStart + 10 * 9 - 6},
      {"e", "Éclair", std::nullopt},
      {"i\u0307", "\u0130stanbul", kFromWordStart + 10 * (9 + 6) - 9},
      // A letter after a digit is inside a word; after a dot it starts one.
      {"b", "2b", kInsideWord + 10 * 1 - 2},
      {"b", ".b", kFromWordStart + 10 * 9 - 2},
      // Bytes that are not UTF-8 neither fail nor match letters.
      {"a", "\xff" "a", kFromWordStart + 10 * 9 - 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score(c.query, c.text), c.want) << '"' << c.query << "\" in \"" << c.text << '"';
  }
}

TEST(PaletteScore, LaterStartWithMorePointsWins) {
  // The first "n" (inside "Open") gives 1 + 1; the word start of "note" 9 + 6.
  EXPECT_EQ(score("no", "Open note"), kFromWordStart + 10 * 15 - 9);
  // Scattered: from the first "t", the "e" beside it and the "m" of "merge"
  // (9 + 6 + 9); from the "t" of "the", 9 + 1 + 9.
  EXPECT_EQ(score("tem", "Test the merge"), 10 * 24 - 9);
}

TEST(PaletteRank, BestFirstTiesInListOrderShortTextsWinTies) {
  const std::vector<std::string> titles = {"Fit all", "New terminal", "New file tree", "Zoom in", "Undo"};
  // The title that starts with the query first, the scattered letters next.
  EXPECT_EQ(rank("fit", titles), (std::vector<size_t>{0, 2}));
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
