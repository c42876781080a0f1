#include "korvale-desktop/statistics/worker/days.h"

#include <gtest/gtest.h>

namespace korvale_desktop::statistics::worker {
namespace {

TEST(UsageStatsDays, DaysFollowTheZone) {
  struct Case {
    std::string_view zone;
    std::int64_t at_ms;
    std::string_view day;
  };
  const Case cases[] = {
      {"UTC", 0, "1970-01-01"},
      {"UTC", 86'399'999, "1970-01-01"},
      {"UTC", 86'400'000, "1970-01-02"},
      {"UTC", -1, "1969-12-31"},
      // Two hours ahead: 22:30 UTC on 5 March 2026 is already 6 March.
      {"Etc/GMT-2", 1'772'749'800'000, "2026-03-06"},
      // Berlin moves to summer time on 29 March 2026: 22:30 UTC is still the
      // same day before the change and already the next one after it.
      {"Europe/Berlin", 1'774'650'600'000, "2026-03-27"},
      {"Europe/Berlin", 1'774'823'400'000, "2026-03-30"},
      {"Nowhere/Atlantis", 86'400'000, "1970-01-02"},
      {"UTC", 253'402'207'200'001, "9999-12-30"},
  };
  for (const Case& c : cases) EXPECT_EQ(days_in(c.zone)(c.at_ms), c.day) << c.zone << " " << c.at_ms;
}

TEST(UsageStatsDays, NowIsNeverNegative) { EXPECT_GT(now_ms(), 1'700'000'000'000); }

}  // namespace
}  // namespace korvale_desktop::statistics::worker
