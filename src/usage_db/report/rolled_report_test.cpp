/*
 * Takes the same report twice, before and after older raw calls are folded into daily totals, and
 * checks that the sums agree. The calls enter as facts, are derived into rows, and are reported
 * once as the baseline; then retention runs and the report is repeated over the same range. The
 * order matters, since the baseline needs the raw rows that retention removes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "test_support/test_support.h"
#include "usage_db/db.h"
#include "usage_db/testing/store.h"
#include "usage_stats/time/iso_utc.h"

namespace usage_db {
namespace {

namespace facts = usage_stats::facts;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kNow = 1'800'000'000'000;
// Rounded down to midnight UTC, so hours 1, 5 and 9 fall on one day. The later day is not rounded:
// kNow is 08:00 UTC, which puts its calls at 09:00, 13:00 and 17:00, also within one day.
constexpr int64_t kTenDaysAgo = (kNow - 10 * kDay) / kDay * kDay;

std::string utc_day(int64_t ms) { return usage_stats::time::iso_utc(ms).substr(0, 10); }

// Calls of a terminal with a role on two days, ten and two days ago; with
// raw days 7 the older day moves into the daily totals.
TEST(RolledReport, TotalsAcrossARolledUpDayAreUnchanged) {
  test_support::TempDir dir;
  auto db = Db::open(dir / "stats.sqlite", utc_day);
  ASSERT_TRUE(db) << db.error().text();
  ASSERT_TRUE(db->enable(0));
  auto coder = testing::peer("p:c:1", 1);
  coder.role = "Coder";
  std::vector<facts::Fact> lines{coder, testing::binding("p:c:1", "s1", 1)};
  int n = 0;
  for (int64_t day : {kTenDaysAgo, kNow - 2 * kDay}) {
    for (int64_t hour : {1, 5, 9}) {
      // Calls 1 to 3 belong to the older day and 4 to 6 to the later one, so the outside session
      // has a call on both sides of the roll-up.
      auto call = testing::call(fmt::format("k{}", ++n), day + hour * kHour, 10 * hour);
      call.counts.cache_write_short = 3;
      if (n == 2) call.kind = facts::Kind::Side;  // rolled up like any other
      if (n == 3) call.model = "no-such-model";   // without a price
      if (n == 4 || n == 1) call.session = "s-outside";  // no terminal's: outside the shares
      lines.emplace_back(std::move(call));
    }
  }
  ASSERT_TRUE(db->ingest_deferred("h", "sp", testing::lines(std::move(lines)), kNow));
  ASSERT_TRUE(db->derive());
  const int64_t from = kTenDaysAgo - kDay;
  auto before = db->report(std::nullopt, from, kNow);
  ASSERT_TRUE(before) << before.error().text();

  ASSERT_TRUE(db->retain(kNow, 7, 365));
  // The three calls of the later day remain as raw rows.
  ASSERT_EQ(testing::scalar(db->connection(), "SELECT count(*) FROM calls"), "3");
  auto after = db->report(std::nullopt, from, kNow);
  ASSERT_TRUE(after) << after.error().text();

  EXPECT_FALSE(after->raw_outcomes);
  EXPECT_GT(after->rolled_up_through, kTenDaysAgo);
  // Rolled-up cache writes keep their sum, without their lifetimes.
  auto tokens_of = [](const report::Amount& a) {
    return std::vector<uint64_t>{a.input, a.output, a.cache_read, a.cache_write(), a.reasoning, a.cost_unknown_tokens};
  };
  EXPECT_EQ(tokens_of(after->total), tokens_of(before->total));
  // Costs are floating-point sums and may be added in another order after the roll-up, so they get
  // a tolerance; token counts must match exactly.
  EXPECT_NEAR(after->total.cost_usd, before->total.cost_usd, 1e-9);
  // Guards against an empty comparison: with zero on both sides, the checks of unpriced and
  // outside tokens would prove nothing.
  EXPECT_GT(before->total.cost_unknown_tokens, 0u);
  EXPECT_GT(before->outside.input, 0u);
  EXPECT_EQ(tokens_of(after->outside), tokens_of(before->outside));
  EXPECT_NEAR(after->outside.cost_usd, before->outside.cost_usd, 1e-9);
  ASSERT_EQ(after->by_day.size(), before->by_day.size());
  for (size_t i = 0; i < after->by_day.size(); ++i) {
    EXPECT_EQ(after->by_day[i].key, before->by_day[i].key);
    EXPECT_EQ(tokens_of(after->by_day[i].amount), tokens_of(before->by_day[i].amount));
  }
  ASSERT_EQ(after->by_role.size(), 1u);
  EXPECT_EQ(after->by_role[0].key, "Coder");
  EXPECT_EQ(tokens_of(after->by_role[0].amount), tokens_of(before->by_role[0].amount));
  EXPECT_EQ(after->by_model.size(), before->by_model.size());
  EXPECT_EQ(tokens_of(after->by_layer[0].amount), tokens_of(before->by_layer[0].amount));
}

}  // namespace
}  // namespace usage_db
