/*
 * Checks how a report's range becomes chart points: where days begin and end, when they fold into
 * weeks, and which ones are off. The calendar is passed in by name, so the results do not hang on
 * the time zone of the machine. over_days() gives the plain reports; the edge cases replace its
 * periods or start from an empty Report, whose from_ms of 0 means no start.
 */
#include "korvale-desktop/statistics/views/points.h"

#include <gtest/gtest.h>

#include <limits>

#include "korvale-desktop/statistics/views/testing/reports.h"

namespace korvale_desktop::statistics::views {
namespace {

using testing::amount;
using testing::kDayMs;
using testing::utc_ms;
using usage_db::Period;
using usage_db::report::Report;

const Calendar& utc() {
  static const Calendar calendar = Calendar::named("UTC");
  return calendar;
}

// A report from midnight of 1 March 2026 (UTC) over `days` days, ending at
// noon of the last one, collected throughout.
Report over_days(int days) {
  Report r;
  r.from_ms = utc_ms(2026, 3, 1);
  // For 90 days this is noon on 29 May, 89 days after the start plus half a day.
  r.to_ms = r.from_ms + (days - 1) * kDayMs + kDayMs / 2;
  r.periods = {Period{.from_ms = r.from_ms - kDayMs, .to_ms = std::nullopt}};
  return r;
}

TEST(StatsViewPoints, NinetyDaysStayDailyAndNinetyOneBecomeThirteenWeeks) {
  Report ninety = over_days(90);
  ninety.by_day = {{"2026-03-01", amount(5)}, {"2026-05-29", amount(7)}};
  const Points daily = points(ninety, utc());
  EXPECT_FALSE(daily.weekly);
  ASSERT_EQ(daily.points.size(), 90u);
  EXPECT_EQ(daily.points.front(), (Point{"1 Mar", amount(5), false}));
  // No usage, but covered by the period: a zero amount and not off.
  EXPECT_EQ(daily.points[1], (Point{"2 Mar", amount(0), false}));
  EXPECT_EQ(daily.points.back(), (Point{"29 May", amount(7), false}));

  Report ninety_one = over_days(91);
  // 1 and 7 March are the two ends of the first week, so they add up to 3 tokens and 0.75 dollars;
  // 8 March opens the second.
  ninety_one.by_day = {{"2026-03-01", amount(1, 0, 0, 0, 0.5)}, {"2026-03-07", amount(2, 0, 0, 0, 0.25)},
                       {"2026-03-08", amount(4)}, {"2026-05-30", amount(8)}};
  const Points weeks = points(ninety_one, utc());
  EXPECT_TRUE(weeks.weekly);
  ASSERT_EQ(weeks.points.size(), 13u);
  EXPECT_EQ(weeks.points[0], (Point{"1 Mar", amount(3, 0, 0, 0, 0.75), false}));
  EXPECT_EQ(weeks.points[1], (Point{"8 Mar", amount(4), false}));
  // Week 12 begins 84 days after 1 March, and 30 May is its last day.
  EXPECT_EQ(weeks.points[12], (Point{"24 May", amount(8), false}));
}

TEST(StatsViewPoints, AHundredAndTwentyDaysGiveWeeksLabelledByTheirFirstDay) {
  const Points weeks = points(over_days(120), utc());
  ASSERT_TRUE(weeks.weekly);
  ASSERT_EQ(weeks.points.size(), 18u);  // 17 weeks and one day
  EXPECT_EQ(weeks.points[1].label, "8 Mar");
  // The 18th week starts 119 days in and holds that one day.
  EXPECT_EQ(weeks.points[17].label, "28 Jun");
}

TEST(StatsViewPoints, OffDaysAreThoseNoPeriodTouchedWithoutUsage) {
  Report r = over_days(6);
  r.periods = {
      // The last hour of the second day.
      Period{.from_ms = utc_ms(2026, 3, 2, 23, 30), .to_ms = utc_ms(2026, 3, 2, 23, 40)},
      // Ends exactly as the fourth day begins.
      Period{.from_ms = utc_ms(2026, 3, 3, 20), .to_ms = utc_ms(2026, 3, 4)},
      // Still open at the end.
      Period{.from_ms = utc_ms(2026, 3, 6, 11, 0), .to_ms = std::nullopt},
  };
  r.by_day = {{"2026-03-05", amount(1)}, {"2026-03-05", amount(9)}};  // the later entry wins
  const Points p = points(r, utc());
  ASSERT_EQ(p.points.size(), 6u);
  // Only 1 March is off: the 2nd to the 4th and the 6th are touched by a period, and the 5th is
  // kept by its usage alone.
  const bool off[] = {true, false, false, false, false, false};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(p.points[i].off, off[i]) << i;
  EXPECT_EQ(p.points[4].amount, amount(9));

  // Without any period every day without usage is off.
  r.periods.clear();
  const Points bare = points(r, utc());
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(bare.points[i].off, i != 4) << i;
}

TEST(StatsViewPoints, ARangeWithoutStartBeginsAtTheFirstPeriodOrAtItsEnd) {
  Report r;
  r.to_ms = utc_ms(2026, 3, 10, 8);
  r.periods = {Period{.from_ms = utc_ms(2026, 3, 8, 22), .to_ms = std::nullopt}};
  const Points p = points(r, utc());
  // The last two hours of 8 March are enough to give that day a point of its own.
  ASSERT_EQ(p.points.size(), 3u);
  EXPECT_EQ(p.points[0].label, "8 Mar");
  EXPECT_FALSE(p.points[2].off);

  r.periods.clear();
  const Points only_end = points(r, utc());
  ASSERT_EQ(only_end.points.size(), 1u);
  // With neither start nor period the range shrinks to its end, which is off as no period covers
  // it.
  EXPECT_EQ(only_end.points[0], (Point{"10 Mar", amount(0), true}));

  // A start after the end: only the end's day.
  r.from_ms = r.to_ms + kDayMs;
  EXPECT_EQ(points(r, utc()).points.size(), 1u);
}

TEST(StatsViewPoints, InstantsBeyondTheCalendarGiveOneUnlabelledDay) {
  Report r;
  // Two hours and 5 ms before the maximum: the walk gets to a third hour and has to stop there, as
  // one more addition would overflow.
  r.from_ms = std::numeric_limits<std::int64_t>::max() - 2 * 3'600'000 - 5;
  r.to_ms = std::numeric_limits<std::int64_t>::max();
  const Points p = points(r, utc());
  ASSERT_EQ(p.points.size(), 1u);
  EXPECT_EQ(p.points[0], (Point{"", amount(0), true}));
}

TEST(StatsViewPoints, DaysAreLocalDays) {
  // 23:30 UTC on 5 March is already 6 March in Berlin.
  Report r;
  r.from_ms = utc_ms(2026, 3, 5, 23, 30);
  r.to_ms = utc_ms(2026, 3, 7, 22, 30);
  r.by_day = {{"2026-03-06", amount(3)}};
  const Points berlin = points(r, Calendar::named("Europe/Berlin"));
  ASSERT_EQ(berlin.points.size(), 2u);
  EXPECT_EQ(berlin.points[0], (Point{"6 Mar", amount(3), false}));
  EXPECT_EQ(berlin.points[1].label, "7 Mar");
  // In UTC the same range still takes in the last half hour of 5 March, hence three days and not
  // two.
  EXPECT_EQ(points(r, utc()).points.size(), 3u);
}

}  // namespace
}  // namespace korvale_desktop::statistics::views
