/*
 * Checks how settings text becomes bounded day counts, and how a millisecond time becomes a
 * calendar day in a named zone. The table tests print the failing input, so a broken case can be
 * found without a debugger.
 */
#include "korvale-desktop/usage_stats/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "korvale-desktop/usage_stats/days.h"
#include "test_support/test_support.h"

namespace korvale_desktop::usage_stats {
namespace {

TEST(UsageStatsSettings, TheMemberIsReadLeniently) {
  struct Case {
    std::string_view text;
    UsageStatsSettings want;
  };
  const UsageStatsSettings defaults;
  // Expected values are enabled, raw_days, daily_days. With 5000 and 10, raw is cut to 3650, and
  // daily goes up to 7 and then to raw's 3650. In array form the member is the element at index 6;
  // the ten-element array exceeds the limit of nine and gives the defaults, as a repeated key
  // does.
  const Case cases[] = {
      {R"({"usage_stats": {"raw_days": 3}})", {false, 7, 365}},
      {R"({"usage_stats": {"raw_days": 5000, "daily_days": 10}})", {false, 3650, 3650}},
      {R"({"usage_stats": {"enabled": true, "raw_days": 30, "daily_days": 20}})", {true, 30, 30}},
      {R"({"usage_stats": [true, 14]})", {true, 14, 365}},
      {R"({"minimap": "on", "usage_stats": {"enabled": true, "colour": "red"}})", {true, 90, 365}},
      {R"({"usage_stats": {"raw_days": -1}})", defaults},
      {R"({"usage_stats": {"raw_days": 1.5}})", defaults},
      {R"({"usage_stats": "x"})", defaults},
      {R"({"usage_stats": {"enabled": true, "enabled": true}})", defaults},
      {R"({"usage_stats": {"enabled": true}, "usage_stats": {"enabled": true}})", defaults},
      {R"({"usage_stats": {"enabled": true})", defaults},
      {R"([false, false, null, false, {}, "auto", {"enabled": true}])", {true, 90, 365}},
      {R"([false, false, null, false, {}, "auto", {"enabled": true}, 1, 2, 3])", defaults},
      {R"({})", defaults},
      {"", defaults},
  };
  for (const Case& c : cases) EXPECT_EQ(read_settings(c.text), c.want) << c.text;
}

TEST(UsageStatsSettings, AMissingFileGivesTheDefaults) {
  test_support::TempDir dir;
  EXPECT_EQ(load_settings(dir / "settings.json"), UsageStatsSettings{});
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next load.
  std::ofstream(dir / "settings.json") << R"({"usage_stats": {"enabled": true, "raw_days": 30}})";
  EXPECT_EQ(load_settings(dir / "settings.json"), (UsageStatsSettings{true, 30, 365}));
}

TEST(UsageStatsDays, DaysFollowTheZone) {
  struct Case {
    std::string_view zone;
    std::int64_t at_ms;
    std::string_view day;
  };
  // One millisecond before the epoch must fall on the previous day, which division truncating
  // towards zero would miss. In Etc names the sign is reversed, so GMT-2 is ahead of UTC. An
  // unknown zone is expected to give the UTC day.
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

// The bound lies in November 2023, so a clock counting seconds instead of milliseconds fails too.
TEST(UsageStatsDays, NowIsNeverNegative) { EXPECT_GT(now_ms(), 1'700'000'000'000); }

}  // namespace
}  // namespace korvale_desktop::usage_stats
