/*
 * Checks adjustments() by building vendor totals and parsed calls in memory and comparing the
 * calls and the unchecked count that come back. The total and parsed helpers fill in the records,
 * and most tests pass kAlwaysOn and a roll-up point of 0 so that the run is checked and only the
 * arithmetic matters. The table tests for periods and slack vary one condition per row and print
 * the row's name on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_stats/attribute/adjustments.h"

namespace usage_stats::attribute {
namespace {

using facts::Call;
using facts::Counts;
using facts::ModelCounts;
using facts::VendorTotal;

// The period opens at 0, so a run with a negative start is not inside it; a test with such times
// needs periods of its own.
const std::vector<EnabledPeriod> kAlwaysOn = {{0, std::nullopt}};

VendorTotal total(std::string session, int64_t run_start, int64_t at, std::vector<ModelCounts> models,
                  usage::Agent agent = usage::Agent::ClaudeCode) {
  VendorTotal t;
  // The key is built before session is moved from below; after the move the text could no longer
  // be relied on.
  t.key = "vt:" + session + ":" + std::to_string(run_start);
  t.agent = agent;
  t.session = std::move(session);
  t.run_start_ms = run_start;
  t.at_ms = at;
  t.models = std::move(models);
  return t;
}

Call parsed(std::string session, int64_t at, std::optional<std::string> model, Counts counts,
            facts::Kind kind = facts::Kind::Call, usage::Agent agent = usage::Agent::ClaudeCode) {
  Call c;
  // As in total, the key has to be made while session still holds its text.
  c.key = session + ":" + std::to_string(at);
  c.agent = agent;
  c.session = std::move(session);
  c.at_ms = at;
  c.model = std::move(model);
  c.counts = counts;
  c.kind = kind;
  return c;
}

// Input is 100 less 50 + 30, so 20 are missing. Output is 50 against 60 parsed, which stops at 0
// rather than going negative. The 40 writes of unknown lifetime are met by 10 short and 30 long.
TEST(Adjustments, TheWorkedExample) {
  const std::vector<VendorTotal> totals = {
      total("s1", 1000, 60000, {{"m", Counts{.input = 100, .output = 50, .cache_write_unknown = 40}}})};
  const std::vector<Call> calls = {
      parsed("s1", 2000, "m", Counts{.input = 50, .output = 30, .cache_write_short = 10}),
      parsed("s1", 3000, "m", Counts{.input = 30, .output = 30, .cache_write_long = 30, .reasoning = 7}),
  };
  const Adjustments got = adjustments(totals, calls, kAlwaysOn, 0);
  EXPECT_EQ(got.unchecked_runs, 0u);
  ASSERT_EQ(got.calls.size(), 1u);

  // The whole call is compared, so a field not set here, such as cwd, must also keep its default
  // in the result.
  Call want;
  want.key = "adj:s1:1000:m";
  want.agent = usage::Agent::ClaudeCode;
  want.session = "s1";
  want.model = "m";
  want.at_ms = 60000;
  want.counts = Counts{.input = 20};
  want.status = facts::Status::Ok;
  want.kind = facts::Kind::Adjustment;
  EXPECT_EQ(got.calls[0], want);
}

TEST(Adjustments, OnlyClaudeCodeRunsInsideOnePeriodFromTheRollUpOn) {
  const std::vector<ModelCounts> one = {{"m", Counts{.input = 1}}};
  // There is a gap between 5000 and 6000, and the run that ends at 5500 falls into it although it
  // starts inside the first period.
  const std::vector<EnabledPeriod> periods = {{0, 5000}, {6000, std::nullopt}};
  struct Case {
    std::string name;
    VendorTotal total;
    int64_t rolled_up_through = 0;
    size_t calls;
    uint64_t unchecked;
  };
  const std::vector<Case> cases = {
      {"another agent is ignored", total("s", 1000, 2000, one, usage::Agent::Codex), 0, 0, 0},
      {"across two periods", total("s", 1000, 5500, one), 0, 0, 1},
      {"inside the open period", total("s", 6000, 9000, one), 0, 1, 0},
      {"a period closing at the run's end holds it", total("s", 1000, 5000, one), 0, 1, 0},
      {"no run start", total("s", 0, 2000, one), 0, 0, 1},
      {"starting at the roll-up point", total("s", 7000, 9000, one), 7000, 1, 0},
      {"starting before the roll-up point", total("s", 6999, 9000, one), 7000, 0, 1},
      {"no models: nothing, and checked", total("s", 6000, 9000, {}), 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::vector<VendorTotal> totals = {c.total};
    // No calls are passed, so a run that is checked is short by its one input token and gives
    // exactly one adjustment, while a rejected run gives none and is counted instead.
    const Adjustments got = adjustments(totals, {}, periods, c.rolled_up_through);
    EXPECT_EQ(got.calls.size(), c.calls) << c.name;
    EXPECT_EQ(got.unchecked_runs, c.unchecked) << c.name;
  }
  // An empty list of periods holds no run, whatever its times.
  const std::vector<VendorTotal> claude = {total("s", 1000, 2000, one)};
  EXPECT_EQ(adjustments(claude, {}, {}, 0).unchecked_runs, 1u);  // never enabled
}

TEST(Adjustments, CallsWithinFiveSecondsOfTheRunCount) {
  // With 5000 ms of slack the run takes calls from 5000 to 25000, so the rows sit on each limit
  // and 1 ms beyond it.
  const std::vector<VendorTotal> totals = {total("s", 10'000, 20'000, {{"m", Counts{.input = 10}}})};
  struct Case {
    std::string name;
    Call call;
    bool counts;
  };
  const std::vector<Case> cases = {
      {"5 s before the start", parsed("s", 5'000, "m", Counts{.input = 10}), true},
      {"5 s after the total", parsed("s", 25'000, "m", Counts{.input = 10}), true},
      {"5.001 s before", parsed("s", 4'999, "m", Counts{.input = 10}), false},
      {"5.001 s after", parsed("s", 25'001, "m", Counts{.input = 10}), false},
      {"another session", parsed("t", 15'000, "m", Counts{.input = 10}), false},
      {"another agent", parsed("s", 15'000, "m", Counts{.input = 10}, facts::Kind::Call, usage::Agent::Codex), false},
      {"an adjustment", parsed("s", 15'000, "m", Counts{.input = 10}, facts::Kind::Adjustment), false},
      {"a side call", parsed("s", 15'000, "m", Counts{.input = 10}, facts::Kind::Side), true},
      {"a compaction", parsed("s", 15'000, "m", Counts{.input = 10}, facts::Kind::Compaction), true},
  };
  for (const auto& c : cases) {
    const std::vector<Call> calls = {c.call};
    // Each call carries the vendor's full 10 input tokens. If it counts, nothing is missing and
    // the list is empty; if it does not, one adjustment appears. That is why empty() equals the
    // expected flag.
    EXPECT_EQ(adjustments(totals, calls, kAlwaysOn, 0).calls.empty(), c.counts) << c.name;
  }
}

// The two opus spellings merge on both sides: 30 + 20 from the vendor less 10 + 10 parsed leaves
// 30 input, and the 5 output tokens cancel. Upper-case letters sort before lower-case ones by
// byte, so Sonnet comes ahead of haiku.
TEST(Adjustments, ModelsByBaseNameInByteOrder) {
  const std::vector<VendorTotal> totals = {total("s", 1000, 2000,
                                                 {{"opus[1m]", Counts{.input = 30, .output = 5}},
                                                  {"opus", Counts{.input = 20}},
                                                  {"haiku", Counts{.output = 4}},
                                                  {"Sonnet", Counts{.cache_read = 9}}})};
  const std::vector<Call> calls = {parsed("s", 1500, "opus", Counts{.input = 10}),
                                   parsed("s", 1600, "opus[1m]", Counts{.input = 10, .output = 5}),
                                   parsed("s", 1700, std::nullopt, Counts{.output = 100})};
  const Adjustments got = adjustments(totals, calls, kAlwaysOn, 0);
  ASSERT_EQ(got.calls.size(), 3u);
  EXPECT_EQ(got.calls[0].key, "adj:s:1000:Sonnet");
  EXPECT_EQ(got.calls[0].counts, Counts{.cache_read = 9});
  EXPECT_EQ(got.calls[1].key, "adj:s:1000:haiku");
  EXPECT_EQ(got.calls[1].counts, Counts{.output = 4});  // a model-less call is no haiku call
  EXPECT_EQ(got.calls[2].key, "adj:s:1000:opus");
  EXPECT_EQ(got.calls[2].model, "opus");
  EXPECT_EQ(got.calls[2].counts, Counts{.input = 30});
}

// Each count is met in a different way: input and cache reads exactly, output by one more than the
// vendor's, and the short writes by writes of unknown lifetime. The 99 reasoning tokens have no
// parsed match, yet must not cause an adjustment on their own.
TEST(Adjustments, NothingWhenTheTranscriptsHoldAsMuchOrMore) {
  const std::vector<VendorTotal> totals = {
      total("s", 1000, 2000,
            {{"m", Counts{.input = 10, .output = 10, .cache_read = 10, .cache_write_short = 10, .reasoning = 99}}})};
  const std::vector<Call> calls = {
      parsed("s", 1500, "m", Counts{.input = 10, .output = 11, .cache_read = 10, .cache_write_unknown = 10})};
  EXPECT_TRUE(adjustments(totals, calls, kAlwaysOn, 0).calls.empty());
}

TEST(Adjustments, MissingCacheWritesSplitAsTheParsedCallsSplitThem) {
  struct Case {
    std::string name;
    Counts parsed;
    Counts want;
  };
  // The vendor counts 13 cache writes (and 1 input); the parsed calls 3.
  const std::vector<Case> cases = {
      {"short 1, long 2", Counts{.cache_write_short = 1, .cache_write_long = 2},
       Counts{.input = 1, .cache_write_short = 3, .cache_write_long = 7}},
      {"unknown only", Counts{.cache_write_unknown = 3}, Counts{.input = 1, .cache_write_unknown = 10}},
  };
  // The vendor calls all 13 writes long, but the split of the missing 10 follows the parsed calls,
  // not the vendor: 10 * 1 / 3 rounds down to 3 short, leaving 7 long. With only unknown writes
  // parsed there is no ratio, so all 10 stay unknown. No row parses any input, hence the 1 in both
  // results.
  const std::vector<VendorTotal> totals = {total("s", 1000, 2000, {{"m", Counts{.input = 1, .cache_write_long = 13}}})};
  for (const auto& c : cases) {
    const std::vector<Call> calls = {parsed("s", 1500, "m", c.parsed)};
    const Adjustments got = adjustments(totals, calls, kAlwaysOn, 0);
    ASSERT_EQ(got.calls.size(), 1u) << c.name;
    EXPECT_EQ(got.calls[0].counts, c.want) << c.name;
  }
}

TEST(Adjustments, HugeCountsNeitherWrapNorOverflow) {
  const uint64_t big = UINT64_MAX - 1;
  // Times at the ends of the range: the slack around the run saturates.
  const std::vector<VendorTotal> totals = {
      total("s", INT64_MIN + 1, INT64_MAX, {{"m", Counts{.cache_write_short = big, .cache_write_long = big}}})};
  // The call sits at the lowest possible time. The run starts 1 ms later, and its start less the
  // slack must saturate to that same lowest time for the call to count.
  const std::vector<Call> calls = {parsed("s", INT64_MIN, "m", Counts{.cache_write_short = 3, .cache_write_long = 1})};
  // kAlwaysOn would not do here, because the run starts far below 0.
  const std::vector<EnabledPeriod> periods = {{INT64_MIN, std::nullopt}};
  const Adjustments got = adjustments(totals, calls, periods, INT64_MIN);
  ASSERT_EQ(got.calls.size(), 1u);
  // The vendor's writes stop at 2^64-1 rather than wrap; 2^64-5 are missing,
  // three quarters of them short, the product taken wide.
  const uint64_t quarter = uint64_t{1} << 62;
  // Three quarters of 2^64-5 is 3 * 2^62 - 3.75, which rounds down to 3 * 2^62 - 4; the rest, 2^62
  // - 1, is long.
  EXPECT_EQ(got.calls[0].counts, (Counts{.cache_write_short = 3 * quarter - 4, .cache_write_long = quarter - 1}));
}

// Each total is compared with the parsed calls alone, never with the adjustment made for the total
// before it. The second call therefore holds all 8 missing tokens and not the 3 gained since the
// first, and a consumer that added both up would count 5 of them twice.
TEST(Adjustments, TwoTotalsOfOneRunGiveTwoCallsWithOneKey) {
  const std::vector<VendorTotal> totals = {total("s", 1000, 2000, {{"m", Counts{.input = 5}}}),
                                           total("s", 1000, 3000, {{"m", Counts{.input = 8}}})};
  const Adjustments got = adjustments(totals, {}, kAlwaysOn, 0);
  ASSERT_EQ(got.calls.size(), 2u);
  EXPECT_EQ(got.calls[0].key, got.calls[1].key);
  EXPECT_EQ(got.calls[0].at_ms, 2000);
  EXPECT_EQ(got.calls[1].counts.input, 8u);
}

}  // namespace
}  // namespace usage_stats::attribute
