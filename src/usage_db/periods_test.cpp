/*
 * Runs enable and disable on a temporary store with made-up clock values and reads the outcome
 * back through periods(). The bounds of covers are also checked on bare Period values, without a
 * store.
 */
#include <gtest/gtest.h>

#include "usage_db/db.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::TempStore;

TEST(EnabledPeriods, AtMostOnePeriodIsOpen) {
  TempStore s;
  EXPECT_TRUE(s.db.disable(100));
  EXPECT_EQ(*s.db.periods(), std::vector<Period>{});
  ASSERT_TRUE(s.db.enable(1000));
  ASSERT_TRUE(s.db.enable(2000));
  EXPECT_EQ(*s.db.periods(), (std::vector<Period>{{1000, std::nullopt}}));
  ASSERT_TRUE(s.db.disable(5000));
  // With no open period left the UPDATE matches no row, so the end stays 5000.
  ASSERT_TRUE(s.db.disable(5500));
  ASSERT_TRUE(s.db.enable(6000));
  EXPECT_EQ(*s.db.periods(), (std::vector<Period>{{1000, 5000}, {6000, std::nullopt}}));
}

TEST(EnabledPeriods, BothEndsBelongToAPeriod) {
  Period closed{1000, 5000};
  EXPECT_FALSE(closed.covers(999));
  EXPECT_TRUE(closed.covers(1000));
  EXPECT_TRUE(closed.covers(5000));
  EXPECT_FALSE(closed.covers(5001));
  EXPECT_TRUE((Period{1000, std::nullopt}.covers(INT64_MAX)));
}

TEST(EnabledPeriods, AClockThatWentBackClosesAPeriodThatCoversNothing) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(1000));
  ASSERT_TRUE(s.db.disable(500));
  auto periods = *s.db.periods();
  EXPECT_EQ(periods, (std::vector<Period>{{1000, 500}}));
  // 700 lies before the start, and 1000 after the end of 500.
  EXPECT_FALSE(any_covers(periods, 700));
  EXPECT_FALSE(any_covers(periods, 1000));
}

}  // namespace
}  // namespace usage_db
