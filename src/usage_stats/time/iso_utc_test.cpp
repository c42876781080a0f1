#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "usage/time/rfc3339.h"
#include "usage_stats/time/iso_utc.h"

namespace usage_stats::time {
namespace {

TEST(IsoUtc, WritesDaysAcrossEveryEdge) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {86'400'000, "1970-01-02T00:00:00.000Z"},
      {86'399'999, "1970-01-01T23:59:59.999Z"},
      {-86'400'001, "1969-12-30T23:59:59.999Z"},
      {-86'400'000, "1969-12-31T00:00:00.000Z"},
      {1'772'600'767'089, "2026-03-04T05:06:07.089Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},    // a leap day of a century year
      {4'107'542'400'000, "2100-03-01T00:00:00.000Z"},  // 2100 has no February 29
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {253'402'300'800'000, "10000-01-01T00:00:00.000Z"},
      {-62'135'596'800'000, "0001-01-01T00:00:00.000Z"},
      {-62'167'219'200'001, "-0001-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(iso_utc(c.ms), c.text) << c.ms;
}

TEST(IsoUtc, ReadsBackToTheSameInstant) {
  for (int64_t ms :
       {int64_t{0}, int64_t{-1}, int64_t{1'700'000'000'123}, int64_t{-2'208'988'800'001}, int64_t{4'102'444'799'999}}) {
    EXPECT_EQ(usage::time::parse_rfc3339_ms(iso_utc(ms)), ms) << ms;
  }
}

TEST(IsoUtc, TheExtremesOfTheRangeAreDates) {
  EXPECT_EQ(iso_utc(std::numeric_limits<int64_t>::max()), "292278994-08-17T07:12:55.807Z");
  EXPECT_EQ(iso_utc(std::numeric_limits<int64_t>::min()), "-292275055-05-16T16:47:04.192Z");
}

}  // namespace
}  // namespace usage_stats::time
