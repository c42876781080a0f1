/*
 * Checks the summary's text and numbers against small reports built by hand. Each test fills only
 * the report fields it needs and leaves the rest at their defaults, so an unexpected badge or note
 * points to the field that caused it. Tiles are looked up by id or compared as a whole list, which
 * also fixes their order. Segments, breakdowns and coverage notes are compared in order too, since
 * that is how they are displayed.
 */
#include "korvale-desktop/statistics/views/summary/summary.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvale-desktop/statistics/views/testing/reports.h"

namespace korvale_desktop::statistics::views {
namespace {

using testing::amount;
using testing::layer;
using usage_db::report::Report;

// The placeholder expected for a figure that cannot be given, compared byte for byte.
const std::string kDash = "\xE2\x80\x94";

// Returns a reference into `tiles`, so a caller that keeps it must keep the vector too. Passing a
// temporary works only within the same full expression, as the last checks of
// NothingMergedAndNoTurns do.
const Tile& tile(const std::vector<Tile>& tiles, std::string_view id) {
  for (const Tile& t : tiles) {
    if (t.id == id) return t;
  }
  // Static, so the reference returned after a failed lookup stays valid; ADD_FAILURE records the
  // failure without ending the test.
  static const Tile none;
  ADD_FAILURE() << "no tile " << id;
  return none;
}

TEST(StatsViewSummary, UsageWithoutAnyPrice) {
  Report r;
  // The last argument is the count of tokens without a price. Here it equals the 100 input tokens,
  // so no cost can be shown at all.
  r.total = amount(100, 0, 0, 0, 0, 100);
  const std::vector<Tile> tiles = summary_tiles(r);
  ASSERT_EQ(tiles.size(), 8u);
  const Tile& cost = tile(tiles, "stats-tile-cost");
  EXPECT_EQ(cost.value, kDash);
  EXPECT_EQ(cost.detail, "at API list prices; 100 tokens of unknown cost");
  EXPECT_EQ(cost.badge, "At least");
  // The missing price bounds only the cost; the token count itself is complete and gets no badge.
  EXPECT_EQ(tile(tiles, "stats-tile-tokens").badge, std::nullopt);
  const std::vector<std::string> notes = coverage_notes(r);
  EXPECT_EQ(notes, (std::vector<std::string>{"100 tokens (100%) have no known price, so they are not in any cost"}));
}

// Tries both sides of the threshold with 100 tokens in total, so the approximate count reads
// directly as a percentage.
TEST(StatsViewSummary, TheApproximateBadgeStartsAboveFivePercent) {
  Report r;
  r.total = amount(60, 40, 0, 0, 1.0);
  r.approx_tokens = 4;
  // Also shows that this report has no other reason for a badge, so the one expected below comes
  // from the approximate count alone.
  for (const Tile& t : summary_tiles(r)) EXPECT_EQ(t.badge, std::nullopt) << t.id;
  r.approx_tokens = 6;
  const std::vector<Tile> tiles = summary_tiles(r);
  for (std::string_view id : {"stats-tile-cost", "stats-tile-tokens", "stats-tile-per-layer", "stats-tile-per-line"}) {
    EXPECT_EQ(tile(tiles, id).badge, "Approximate (6.0% approximate)") << id;
  }
  // These tiles never take the approximate badge, even when the four above carry it.
  for (std::string_view id : {"stats-tile-waste", "stats-tile-rework", "stats-tile-cache", "stats-tile-coverage"}) {
    EXPECT_EQ(tile(tiles, id).badge, std::nullopt) << id;
  }
}

TEST(StatsViewSummary, EveryTileOfAFullReport) {
  Report r;
  // The parts add up to 5000 tokens, 500 of them cache writes from the short and long counts
  // together. The per-layer, per-line and share figures below all divide from this total.
  r.total = {.input = 1000,
             .output = 500,
             .cache_read = 3000,
             .cache_write_short = 200,
             .cache_write_long = 300,
             .cache_write_unknown = 0,
             .cost_usd = 10.0,
             .cost_unknown_tokens = 0};
  r.waste = amount(500, 0, 0, 0, 2.5);
  // 50 of 5000 tokens is exactly 1%, while $0.004 of $10.00 is 0.04% and must read as "<1%" rather
  // than as zero.
  r.rework = amount(50, 0, 0, 0, 0.004);
  r.merged_layers = 2;
  r.merged_lines = 100;
  // Each entry gives turns, then turns with usage. Two entries make sure that the tile adds them:
  // 5 and 3 of 6 and 4 is 80%.
  r.turns = {{"codex", 6, 5}, {"claude_code", 4, 3}};
  // The gap and the late calls make the totals a lower bound, which puts "At least" on the cost,
  // token and coverage tiles. The coverage detail gives only the number of gaps, so the host name
  // does not appear.
  r.coverage.gaps = {::usage_stats::facts::Gap{.host = "box"}};
  r.coverage.late_calls = 3;
  const std::vector<Tile> want = {
      {"stats-tile-cost", "Total cost", "$10.00", "at API list prices", "At least"},
      {"stats-tile-tokens", "Tokens", "5.0k",
       "1.0k in \xC2\xB7 500 out \xC2\xB7 3.0k cache read \xC2\xB7 500 cache write", "At least"},
      {"stats-tile-per-layer", "Cost per merged layer", "$5.00", "2.5k tokens each; 2 merged", std::nullopt},
      {"stats-tile-per-line", "Tokens per changed line", "50", "5 output tokens per line", std::nullopt},
      {"stats-tile-waste", "Waste share", "10%", "25% of cost: failed, abandoned and replaced tasks", std::nullopt},
      {"stats-tile-rework", "Rework share", "1%", "<1% of cost: tasks that redo others", std::nullopt},
      {"stats-tile-cache", "Cache hit rate", "66.7%", "of prompt tokens, read from cache", std::nullopt},
      {"stats-tile-coverage", "Coverage", "80%",
       "8 of 10 turns had usage; 1 gap in what hosts kept; 3 calls arrived too late", "At least"},
  };
  EXPECT_EQ(summary_tiles(r), want);
}

// Covers the zero divisors one at a time: no layers, no lines, no turns, and at the end no tokens.
TEST(StatsViewSummary, NothingMergedAndNoTurns) {
  Report r;
  r.total = amount(10, 10, 0, 0, 1.0);
  std::vector<Tile> tiles = summary_tiles(r);
  EXPECT_EQ(tile(tiles, "stats-tile-per-layer").value, kDash);
  EXPECT_EQ(tile(tiles, "stats-tile-per-layer").detail, "No layer merged in this range");
  EXPECT_EQ(tile(tiles, "stats-tile-per-line").detail, "No lines merged in this range");
  EXPECT_EQ(tile(tiles, "stats-tile-coverage").value, kDash);
  EXPECT_EQ(tile(tiles, "stats-tile-coverage").detail, "No turns seen");
  // Ten prompt tokens with no cache reads are a true 0%, unlike the empty report further down,
  // which has no rate to give.
  EXPECT_EQ(tile(tiles, "stats-tile-cache").value, "0%");

  // Layers and lines are judged separately, so a merged layer without changed lines fills one tile
  // and leaves the other a dash.
  r.merged_layers = 1;
  tiles = summary_tiles(r);
  EXPECT_EQ(tile(tiles, "stats-tile-per-layer").value, "$1.00");
  EXPECT_EQ(tile(tiles, "stats-tile-per-line").value, kDash);

  EXPECT_EQ(tile(summary_tiles(Report{}), "stats-tile-cache").value, kDash);
  EXPECT_EQ(tile(summary_tiles(Report{}), "stats-tile-waste").value, kDash);
}

TEST(StatsViewSummary, WhereTokensWentFollowsTheRawCompleteFlag) {
  Report r;
  r.raw_outcomes = true;
  // Mixes keys of both tables and repeats "failed", to show that repeats are summed (5 and 1 give
  // 6) and that keys foreign to the chosen table are ignored.
  r.by_outcome = {{"failed", amount(5)}, {"done", amount(7)}, {"failed", amount(1)}, {"waste", amount(100)}};
  const std::vector<Went> raw = where_tokens_went(r);
  ASSERT_EQ(raw.size(), 9u);
  EXPECT_EQ(raw[0], (Went{"Done", 7, 0}));
  EXPECT_EQ(raw[1], (Went{"Failed", 6, 1}));
  EXPECT_EQ(raw[3], (Went{"Replaced", 0, 3}));
  EXPECT_EQ(raw[8], (Went{"Not in transcripts", 0, 8}));

  // The same entries under the daily classes: only "waste" matches now. "Done" drops to 0 because
  // its daily key is "ok", not "done".
  r.raw_outcomes = false;
  const std::vector<Went> daily = where_tokens_went(r);
  const std::vector<Went> want = {{"Done", 0, 0},
                                  {"Failed, abandoned or replaced", 100, 1},
                                  {"No result", 0, 4},
                                  {"Direct conversations", 0, 6},
                                  {"Between tasks or running", 0, 7},
                                  {"Not in transcripts", 0, 8}};
  EXPECT_EQ(daily, want);
}

TEST(StatsViewSummary, Breakdowns) {
  Report r;
  // Twelve roles with 100 down to 89 tokens, the largest without a name. Eight are kept, and the
  // last four sum to 362, more than any single row, yet "Other" must stay last.
  for (int i = 0; i < 12; ++i) r.by_role.push_back({i == 0 ? "" : fmt::format("role{:02}", i), amount(100 - i)});
  const std::vector<Ranked> roles = by_role(r);
  ASSERT_EQ(roles.size(), 9u);
  EXPECT_EQ(roles[0].label, "No role");
  EXPECT_EQ(roles[8].label, "Other");

  // Given smallest first, so the expected order can only come from the ranking.
  r.by_model = {{"claude-code", "", amount(5)}, {"codex", "gpt-5", amount(9)}};
  EXPECT_EQ(by_model(r), (std::vector<Ranked>{{"Codex \xE2\x86\x92 gpt-5", amount(9)},
                                               {"Claude Code \xE2\x86\x92 unknown model", amount(5)}}));

  // Labels are made before ranking: equal tokens are ordered by the names.
  r.layers = {layer("zz", "Alpha")};
  // By key, the empty one would come before "zz"; by label, "Alpha" comes before "No layer". The
  // tie at 3 tokens therefore shows which of the two is used.
  r.by_layer = {{"zz", amount(3)}, {"", amount(3)}, {"base", amount(1)}};
  EXPECT_EQ(by_layer(r), (std::vector<Ranked>{{"Alpha", amount(3)}, {"No layer", amount(3)}, {"Base", amount(1)}}));
}

// Fills each source of a note at once, so the expected list fixes both the wording and the order
// of the whole section.
TEST(StatsViewSummary, CoverageNotes) {
  using ::usage_stats::facts::Gap;
  using ::usage_stats::facts::GapReason;
  Report r;
  r.total = amount(1000, 0, 0, 0, 1.0, 250);
  r.turns = {{"codex", 10, 8}};
  // Five reasons give five lines; the first and last share one sentence and differ only in the
  // host.
  r.coverage.gaps = {Gap{.host = "a", .reason = GapReason::SpoolFull},   Gap{.host = "b", .reason = GapReason::UnreadableLog},
                     Gap{.host = "c", .reason = GapReason::OlderHost},   Gap{.host = "d", .reason = GapReason::ConsumerExpired},
                     Gap{.host = "e", .reason = GapReason::Evicted}};
  r.coverage.logs_off = {"box"};
  r.coverage.late_calls = 2;
  r.coverage.unchecked_runs = 4;
  r.coverage.shared_roots = {{"/src/app", {"api", "web"}}};
  r.outside = amount(1500, 10, 20, 0, 0.5);
  r.adjustment = amount(100);
  r.copilot_credits_nano = 2'460'000'000;
  r.copilot_premium_requests = 1500;
  const std::vector<std::string> want = {
      "Codex: 8 of 10 turns had usage (80%)",
      "a: its store was full and dropped some statistics before they were taken",
      "b: an agent log could not be read",
      "c: its Korvale is too old to count usage. Update it there.",
      "d: this computer was away too long; what it gathered meanwhile was not kept",
      "e: its store was full and dropped some statistics before they were taken",
      "box: Korvale there reads no agent logs, so its calls are missing",
      "2 calls arrived after their day was added up, and are not counted",
      "4 Claude Code runs could not be checked against their transcripts",
      "Folder /src/app is used by projects api and web: calls from sessions not started in Korvale there are not "
      "attributed",
      "Not started in Korvale terminals: 1.5k in \xC2\xB7 10 out \xC2\xB7 20 cache read ($0.50), not in the figures above",
      "Not in transcripts: 10% of the tokens are Claude Code's own count beyond its transcripts",
      "250 tokens (25%) have no known price, so they are not in any cost",
      "Copilot's own count, for information (not a cost): 2.5 credits, 1.5k premium requests",
  };
  EXPECT_EQ(coverage_notes(r), want);

  Report unpriced_outside;
  // All 10 outside tokens lack a price, so the cost in brackets becomes a dash instead of $0.00.
  unpriced_outside.outside = amount(10, 0, 0, 0, 0, 10);
  EXPECT_EQ(coverage_notes(unpriced_outside).front(),
            "Not started in Korvale terminals: 10 in \xC2\xB7 0 out \xC2\xB7 0 cache read (\xE2\x80\x94), not in the "
            "figures above");

  EXPECT_EQ(coverage_notes(Report{}), (std::vector<std::string>{"Every turn seen had its usage counted."}));
  // Full usage still gets its own line, and the general sentence then stays away.
  Report counted;
  counted.turns = {{"codex", 2, 2}};
  EXPECT_EQ(coverage_notes(counted), (std::vector<std::string>{"Codex: 2 of 2 turns had usage (100%)"}));
}

}  // namespace
}  // namespace korvale_desktop::statistics::views
