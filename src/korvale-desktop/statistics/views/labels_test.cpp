/*
 * Pins the wording that the label functions give for ids, kinds, costs, dates and statuses, and
 * the way top() folds ranked rows. Where there are many inputs they sit in a table, and EXPECT_EQ
 * lets the loop go on after a mismatch, with the streamed value telling which case failed. The
 * arguments of amount() stand for input, output, cache read, cache write, dollars and tokens of
 * unknown cost, in that order.
 */
#include "korvale-desktop/statistics/views/labels.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "korvale-desktop/statistics/views/ranking.h"
#include "korvale-desktop/statistics/views/testing/reports.h"

namespace korvale_desktop::statistics::views {
namespace {

using testing::amount;
using testing::layer;

// An empty id gives a fixed text, a row with a name gives that name, and "base" without one gives
// "Base"; what is left is cut to eight characters. So "feature-login", which has no row, becomes
// "feature-", while the seven characters of "unnamed" stay whole.
TEST(StatsViewLabels, LayerNames) {
  const std::vector<usage_db::report::LayerStat> layers = {layer("named", "Login form"), layer("unnamed"),
                                                           layer("unnamed", "Found later"), layer("base")};
  struct Case {
    std::string_view id;
    std::string_view want;
  };
  const Case cases[] = {
      {"", "No layer"},       {"named", "Login form"},
      {"unnamed", "unnamed"},  // the first row has no name; a later one is not looked at
      {"base", "Base"},       {"feature-login", "feature-"},
      {"short", "short"},     {"\xC3\xA9t\xC3\xA9-branche-longue", "\xC3\xA9t\xC3\xA9-bran"},  // characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(layer_name(layers, c.id), c.want) << c.id;
}

// Underscore and hyphen spellings of a kind share one label. A kind without a label of its own
// comes back unchanged, the empty one included.
TEST(StatsViewLabels, AgentLabels) {
  struct Case {
    std::string_view kind;
    std::string_view want;
  };
  const Case cases[] = {
      {"codex", "Codex"},
      {"claude_code", "Claude Code"},
      {"claude-code", "Claude Code"},
      {"gemini_cli", "Gemini CLI"},
      {"gemini-cli", "Gemini CLI"},
      {"copilot_cli", "Copilot CLI"},
      {"copilot-cli", "Copilot CLI"},
      {"antigravity", "antigravity"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(agent_label(c.kind), c.want) << c.kind;
}

// The unknown tokens are weighed against the total. With 100 of 100 unknown the cost is a dash
// although 2.0 is given; with 40 of 60 + 40 unknown it becomes a lower bound. Without tokens there
// is no total to weigh against, so 10 unknown ones still give "at least $0.25".
TEST(StatsViewLabels, CostsAndTheirLowerBounds) {
  struct Case {
    ::usage_stats::metrics::Amount amount;
    std::string_view want;
  };
  const Case cases[] = {
      {amount(100, 0, 0, 0, 2.0, 100), "\xE2\x80\x94"}, {amount(60, 40, 0, 0, 1.5, 40), "at least $1.50"},
      {amount(100, 0, 0, 0, 1.5, 0), "$1.50"},          {amount(0, 0, 0, 0, 0.25, 0), "$0.25"},
      {amount(0, 0, 0, 0, 0.25, 10), "at least $0.25"}, {amount(100, 0, 0, 0, 0, 150), "\xE2\x80\x94"},
      {amount(1, 0, 0, 0, 0.001, 0), "<$0.01"},
  };
  for (const Case& c : cases) EXPECT_EQ(cost(c.amount), c.want) << c.want;
}

TEST(StatsViewLabels, InOutCacheLeavesCacheWritesOut) {
  EXPECT_EQ(in_out_cache(amount(1500, 20, 2'500'000, 999)), "1.5k in \xC2\xB7 20 out \xC2\xB7 2.5M cache read");
}

TEST(StatsViewLabels, Badges) {
  EXPECT_EQ(badges(std::nullopt, "At least"), "At least");
  EXPECT_EQ(badges("a", std::nullopt), "a");
  EXPECT_EQ(badges("a", "b"), "a \xC2\xB7 b");
  EXPECT_EQ(badges(std::nullopt, std::nullopt), std::nullopt);
}

// A text shorter than ten bytes, or without a month from 1 to 12, comes back whole, so the odd
// value itself is shown and not a made-up date.
TEST(StatsViewLabels, DayLabels) {
  struct Case {
    std::string_view day;
    std::string_view want;
  };
  const Case cases[] = {
      {"2025-11-07", "7 Nov"},
      {"2025-03-05", "5 Mar"},
      {"2025-12-31", "31 Dec"},
      {"2025-01-31T10", "31 Jan"},  // only the first ten bytes are read
      {"2025-+1-+5", "5 Jan"},
      {"2025-13-07", "2025-13-07"},
      {"2025-00-07", "2025-00-07"},
      {"2025-11", "2025-11"},
      {"2025-11-0", "2025-11-0"},
      {"2025-1x-07", "2025-1x-07"},
      {"2025-11-99", "99 Nov"},  // the day is not checked
      {"", ""},
      {"2025-\xC3\xA9-07", "2025-\xC3\xA9-07"},
      {"2025\xC3\xA9"
       "1-07",
       "2025\xC3\xA9"
       "1-07"},  // byte 5 inside a character
  };
  for (const Case& c : cases) EXPECT_EQ(day_label(c.day), c.want) << c.day;
}

TEST(StatsViewLabels, LowerBoundReasons) {
  using ::usage_stats::facts::Gap;
  struct Case {
    std::string_view name;
    usage_db::report::Report report;
    std::vector<std::string> want;
  };
  usage_db::report::Report whole;
  whole.turns = {{"codex", 4, 4}};
  whole.coverage.logs_off = {"build-box"};  // alone, no reason

  usage_db::report::Report partial;
  // Summed over both kinds: 6 + 4 turns, of which 5 + 3 had usage, which leaves the "2 of 10"
  // expected below.
  partial.turns = {{"codex", 6, 5}, {"claude_code", 4, 3}};
  partial.coverage.gaps = {Gap{.host = "a"}};
  partial.coverage.logs_off = {"build-box", "laptop"};
  partial.coverage.late_calls = 3;

  usage_db::report::Report gaps;
  gaps.coverage.gaps = {Gap{.host = "a"}, Gap{.host = "b"}};

  const Case cases[] = {
      {"nothing", {}, {}},
      {"hosts without logs but every turn counted", whole, {}},
      {"everything",
       partial,
       {"2 of 10 turns had no usage", "1 gap in what hosts kept", "build-box, laptop reads no agent logs",
        "3 calls arrived too late"}},
      {"two gaps", gaps, {"2 gaps in what hosts kept"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lower_bound_reasons(c.report), c.want) << c.name;
}

TEST(StatsViewRanking, TopKeepsEightAndSumsTheRestIntoOther) {
  std::vector<Ranked> twelve;
  // Rows 8 to 11 are the ones folded: their inputs 920 to 890 add up to 3620, their costs to 4 *
  // 0.5.
  for (int i = 0; i < 12; ++i) twelve.push_back({fmt::format("r{:02}", i), amount(1000 - i * 10, 0, 0, 0, 0.5, 1)});
  const std::vector<Ranked> ranked = top(twelve);
  ASSERT_EQ(ranked.size(), 9u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ranked[i].label, fmt::format("r{:02}", i));
  EXPECT_EQ(ranked[8].label, "Other");
  EXPECT_EQ(ranked[8].amount, amount(920 + 910 + 900 + 890, 0, 0, 0, 2.0, 4));

  // Eight rows are sorted and nothing is folded; equal tokens go by label.
  std::vector<Ranked> eight;
  // Labels run against the insertion order: e7 and e6 go in first with 5 tokens each, e0 last with
  // 107. So e6 ahead of e7 comes from the tie rule and not from insertion.
  for (int i = 0; i < 8; ++i) eight.push_back({fmt::format("e{}", 7 - i), amount(i < 2 ? 5 : 100 + i)});
  const std::vector<Ranked> sorted = top(eight);
  ASSERT_EQ(sorted.size(), 8u);
  EXPECT_EQ(sorted.front().label, "e0");
  EXPECT_EQ(sorted[6].label, "e6");
  EXPECT_EQ(sorted[7].label, "e7");

  // A small "Other" stays last even when it outweighs nothing.
  std::vector<Ranked> nine;
  // n8 is the single row past eight and holds nothing, yet it is still folded into "Other".
  for (int i = 0; i < 9; ++i) nine.push_back({fmt::format("n{}", i), amount(i == 8 ? 0 : 10)});
  EXPECT_EQ(top(nine).back(), (Ranked{"Other", amount(0)}));

  const std::vector<Ranked> one = {{"only", amount(1)}};
  EXPECT_EQ(top(one), one);
}

// An unrecognised status becomes "Unknown", unlike an agent kind, which is shown as it is.
TEST(StatsViewLabels, StatusLabels) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"done", "Done"},           {"failed", "Failed"},   {"abandoned", "Abandoned"},     {"superseded", "Replaced"},
      {"no_result", "No result"}, {"running", "Running"}, {"interrupted", "Interrupted"}, {"open", "Open"},
      {"lost", "Unknown"},
  };
  for (const auto& [status, want] : cases) EXPECT_EQ(status_label(status), want) << status;
}

}  // namespace
}  // namespace korvale_desktop::statistics::views
