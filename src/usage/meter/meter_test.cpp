/*
 * Records hand-made samples, limits and run costs into a Meter and checks what its queries return.
 * claude(), limit() and run() fill in the fields a test doesn't care about, and all times are
 * small fixed numbers because the meter takes the current time as an argument. The window cases
 * share one loop, while the other meter tests build up a single meter step by step, so there the
 * order of the record() calls matters.
 */
#include "usage/meter/meter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace usage::meter {
namespace {

constexpr int64_t kHour = 3'600'000;

// Token lists in these tests run input, output, cache read, cache write, reasoning. The default
// empty key makes a sample a call of its own, and the session is "s1", the same as in run(), so
// that samples and runs meet in session().
UsageSample claude(int64_t at_ms, Tokens tokens, std::string key = "", std::optional<std::string> account = {}) {
  UsageSample s;
  s.agent = Agent::ClaudeCode;
  s.session = "s1";
  s.at_ms = at_ms;
  s.tokens = tokens;
  s.account = std::move(account);
  s.detail.key = std::move(key);
  return s;
}

struct WindowCase {
  const char* name;
  std::vector<UsageSample> samples;
  int64_t now;
  std::vector<Window> windows;
};

TEST(Meter, FiveHourWindowsPerAccount) {
  const int64_t t10 = 10 * kHour;
  // In the first case the sample at 39,599,999 floors to 36,000,000, so the window ends at
  // 54,000,000. In the key case, two samples share "k" and two have no key: 1 + 2 = 3 calls,
  // although four samples add their tokens.
  const WindowCase cases[] = {
      {"the first counted sample floors the window to its hour",
       {claude(t10 + kHour - 1, {1, 0, 0, 0, 0}, "a")},
       t10 + kHour,
       {{std::nullopt, t10, t10 + 5 * kHour, {1, 0, 0, 0, 0}, 1}}},
      {"a sample at the window's end opens the next and drops the earlier",
       {claude(t10 + kHour - 1, {1, 0, 0, 0, 0}, "a"), claude(t10 + 5 * kHour, {2, 0, 0, 0, 0}, "b")},
       t10 + 5 * kHour,
       {{std::nullopt, t10 + 5 * kHour, t10 + 10 * kHour, {2, 0, 0, 0, 0}, 1}}},
      {"a window ending now is not returned",
       {claude(t10, {1, 0, 0, 0, 0})},
       t10 + 5 * kHour,
       {}},
      {"one ending a millisecond later is",
       {claude(t10, {1, 0, 0, 0, 0})},
       t10 + 5 * kHour - 1,
       {{std::nullopt, t10, t10 + 5 * kHour, {1, 0, 0, 0, 0}, 1}}},
      {"a sample stamped now counts, a later one does not",
       {claude(t10, {1, 0, 0, 0, 0}), claude(t10 + 1, {4, 0, 0, 0, 0})},
       t10,
       {{std::nullopt, t10, t10 + 5 * kHour, {1, 0, 0, 0, 0}, 1}}},
      {"reasoning alone neither opens nor counts",
       {claude(t10, {0, 0, 0, 0, 9}, "r"), claude(t10 + 2 * kHour, {1, 0, 0, 0, 0}, "a")},
       t10 + 3 * kHour,
       {{std::nullopt, t10 + 2 * kHour, t10 + 7 * kHour, {1, 0, 0, 0, 0}, 1}}},
      {"one key is one call, empty keys are a call each",
       {claude(t10, {1, 1, 0, 0, 0}, "k"), claude(t10 + 1, {0, 2, 0, 0, 0}, "k"), claude(t10 + 2, {1, 0, 0, 0, 0}),
        claude(t10 + 3, {1, 0, 0, 0, 0})},
       t10 + 4,
       {{std::nullopt, t10, t10 + 5 * kHour, {3, 3, 0, 0, 0}, 3}}},
      {"samples out of order are walked by time, accounts absent first",
       {claude(t10 + 2, {1, 0, 0, 0, 0}, "x", "b@x"), claude(t10 + 1, {1, 0, 0, 0, 0}, "y", "a@x"),
        claude(t10, {1, 0, 0, 0, 0}, "z")},
       t10 + 3,
       {{std::nullopt, t10, t10 + 5 * kHour, {1, 0, 0, 0, 0}, 1},
        {"a@x", t10, t10 + 5 * kHour, {1, 0, 0, 0, 0}, 1},
        {"b@x", t10, t10 + 5 * kHour, {1, 0, 0, 0, 0}, 1}}},
      {"times before 1970 floor downwards",
       {claude(-1, {1, 0, 0, 0, 0})},
       0,
       {{std::nullopt, -kHour, 4 * kHour, {1, 0, 0, 0, 0}, 1}}},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    Meter meter;
    for (const UsageSample& s : c.samples) meter.record(s);
    // Each case also gets a Codex sample stamped now. Its 50 input tokens would open or swell a
    // window if the agent were not checked, even where no window is expected.
    UsageSample codex = claude(c.now, {50, 0, 0, 0, 0});
    codex.agent = Agent::Codex;
    meter.record(codex);
    EXPECT_EQ(meter.claude_windows(c.now), c.windows);
  }
}

RateLimit limit(Agent agent, std::optional<std::string> account, uint64_t minutes, int64_t at,
                std::optional<int64_t> resets, double used = 10) {
  return RateLimit{agent, std::move(account), minutes, used, resets, at};
}

// Eight readings fall into six windows, since the three for "b" share agent, account and length.
// One of the six resets at 100 and is hidden when asked at 100; the one resetting at 101 is still
// listed.
TEST(Meter, LimitsKeepTheNewestReadingAndHideExpiredOnes) {
  Meter meter;
  meter.record(limit(Agent::Codex, "b", 300, 10, {}, 1));
  meter.record(limit(Agent::Codex, "b", 300, 10, {}, 2));  // same time: the later recorded wins
  meter.record(limit(Agent::Codex, "b", 300, 9, {}, 3));   // older: dropped
  meter.record(limit(Agent::Codex, std::nullopt, 10080, 1, {}));
  meter.record(limit(Agent::Codex, "a", 10080, 1, {}));
  meter.record(limit(Agent::Codex, "a", 300, 1, 100));
  meter.record(limit(Agent::ClaudeCode, "z", 60, 1, 101));
  meter.record(limit(Agent::Codex, "ab", 300, 1, {}));
  const auto got = meter.limits(100);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0]->agent, Agent::ClaudeCode);
  EXPECT_EQ(got[1]->account, std::nullopt);
  // Account comes before length in the order, so "a" with 10,080 minutes precedes "ab" with 300.
  EXPECT_EQ(got[2]->account, "a");
  EXPECT_EQ(got[2]->window_minutes, 10080u);  // the 300-minute one reset at 100
  EXPECT_EQ(got[3]->account, "ab");
  EXPECT_EQ(got[4]->account, "b");
  EXPECT_EQ(got[4]->used_percent, 2);
  EXPECT_EQ(meter.rate_limits.size(), 6u);  // the expired reading stays stored
}

SessionCost run(int64_t start, int64_t end, double cost, Tokens tokens = {}) {
  return SessionCost{Agent::ClaudeCode, "s1", {{"m", tokens}}, cost, start, end};
}

// The counts sit in different columns and sizes, so a wrong sum shows which record slipped in or
// out. The two runs give 1000 input and 7 output, and the uncovered samples add 10 cache read and
// 1 cache write.
TEST(Meter, SessionTotalsSkipSamplesItsRunsReported) {
  Meter meter;
  EXPECT_EQ(meter.session_cost(Agent::ClaudeCode, "s1"), std::nullopt);
  meter.record(run(100'000, 200'000, 1.0, {1000, 0, 0, 0, 0}));
  // Same start as the run above, hence the same stored run. Its end of 150,000 is below 200,000,
  // so neither its cost of 9.0 nor its empty counts take effect.
  meter.record(run(100'000, 150'000, 9.0));  // reaches less far: dropped
  meter.record(run(0, 10, 0.5, {0, 7, 0, 0, 0}));  // no start: covers nothing, still counted
  meter.record(claude(95'000, {0, 0, 1, 0, 0}));    // exactly 5,000 before: covered
  meter.record(claude(94'999, {0, 0, 10, 0, 0}));   // 5,001 before: counted
  meter.record(claude(205'000, {0, 0, 100, 0, 0}));  // exactly 5,000 after: covered
  meter.record(claude(205'001, {0, 0, 0, 1, 0}));    // counted
  UsageSample other = claude(300'000, {0, 0, 0, 50, 0});
  other.session = "s2";
  meter.record(other);
  EXPECT_EQ(meter.session(Agent::ClaudeCode, "s1"), (Tokens{1000, 7, 10, 1, 0}));
  // 1.0 + 0.5: the run without a start covers no samples but still costs.
  EXPECT_EQ(meter.session_cost(Agent::ClaudeCode, "s1"), 1.5);
  // The same session name under another agent is another session, so nothing is found.
  EXPECT_EQ(meter.session(Agent::Codex, "s1"), Tokens{});
}

// The four readings share start 1 and so compete for one slot. End 80 beats 50, the second 80
// replaces the first on the tie, and 70 comes too late to win although it is the newest record.
TEST(Meter, RunReadingsOfEqualReachReplaceAndFurtherOnesWinInAnyOrder) {
  Meter meter;
  meter.record(run(1, 50, 3.0));
  meter.record(run(1, 80, 4.0));
  meter.record(run(1, 80, 5.0));
  EXPECT_EQ(meter.session_cost(Agent::ClaudeCode, "s1"), 5.0);
  meter.record(run(1, 70, 6.0));
  EXPECT_EQ(meter.session_cost(Agent::ClaudeCode, "s1"), 5.0);
}

TEST(Meter, PruneKeepsSamplesAtTheCutoffAndTotalSumsChosenOnes) {
  Meter meter;
  // The compaction record goes through extend() without being stored, so two samples remain once
  // the one at 4 is pruned. They keep the order they were recorded in.
  meter.extend({Record(claude(5, {1, 0, 0, 0, 0})), Record(claude(6, {2, 0, 0, 0, 0})),
                Record(claude(4, {4, 0, 0, 0, 0})), Record(Compaction{.at_ms = 1})});
  meter.prune(5);
  ASSERT_EQ(meter.samples.size(), 2u);
  EXPECT_EQ(meter.samples[0].at_ms, 5);
  EXPECT_EQ(meter.total([](const UsageSample& s) { return s.at_ms >= 6; }), (Tokens{2, 0, 0, 0, 0}));
  EXPECT_EQ(meter.total([](const UsageSample&) { return false; }), Tokens{});
}

TEST(Meter, BaseModelDropsOnlyATrailingBracketedSuffix) {
  // The suffix needs both brackets: "a[b" and "ab]" come back whole. With "a[b][c]" both groups
  // go, because the cut is at the first "[", and "[x]" leaves an empty name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"opus[1m]", "opus"}, {"[x]", ""},       {"a[b][c]", "a"}, {"a[b", "a[b"},
      {"ab]", "ab]"},       {"plain", "plain"}, {"", ""},         {" m [1m]", " m "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base_model(in), out) << in;
}

}  // namespace
}  // namespace usage::meter
