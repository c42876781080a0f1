/*
 * Checks the calendar's dates and clock times against fixed zones and the edges of the written
 * years, then checks that the sheet's local_day agrees with the system calendar. Only the first
 * test names its zones; the second has to hold in whatever zone the computer uses.
 */
#include "korvale-desktop/statistics/views/calendar.h"

#include <gtest/gtest.h>

#include <limits>

#include "korvale-desktop/statistics/sheet/local_day.h"
#include "korvale-desktop/statistics/views/testing/reports.h"

namespace korvale_desktop::statistics::views {
namespace {

using testing::utc_ms;

TEST(StatsViewCalendar, DaysAndTimesInNamedZones) {
  struct Case {
    std::string_view zone;
    std::int64_t ms;
    std::optional<LocalTime> want;
  };
  // The rows cover a date moved forward and back by the offset, summer time, a half-hour offset,
  // an unknown zone, the last millisecond before 1970, and both sides of each year limit.
  const Case cases[] = {
      {"UTC", utc_ms(2026, 3, 5, 23, 30), LocalTime{"2026-03-05", 23, 30}},
      {"Europe/Berlin", utc_ms(2026, 3, 5, 23, 30), LocalTime{"2026-03-06", 0, 30}},
      {"Europe/Berlin", utc_ms(2026, 7, 1, 7, 5), LocalTime{"2026-07-01", 9, 5}},  // summer time
      {"America/New_York", utc_ms(2026, 3, 5, 3, 0), LocalTime{"2026-03-04", 22, 0}},
      {"Asia/Kolkata", utc_ms(2025, 11, 7, 3, 35), LocalTime{"2025-11-07", 9, 5}},
      {"No/Such_Zone", utc_ms(2026, 3, 5, 23, 30), LocalTime{"2026-03-05", 23, 30}},  // UTC
      {"UTC", 0, LocalTime{"1970-01-01", 0, 0}},
      {"UTC", -1, LocalTime{"1969-12-31", 23, 59}},
      {"UTC", utc_ms(9999, 12, 31, 23, 59), LocalTime{"9999-12-31", 23, 59}},
      {"UTC", utc_ms(10000, 1, 1), std::nullopt},
      {"UTC", utc_ms(-9999, 1, 1), LocalTime{"-9999-01-01", 0, 0}},
      {"UTC", utc_ms(-10000, 12, 31, 23, 0), std::nullopt},
      {"Europe/Berlin", std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {"Europe/Berlin", std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  for (const Case& c : cases) {
    const Calendar calendar = Calendar::named(c.zone);
    EXPECT_EQ(calendar.clock(c.ms), c.want) << c.zone << " " << c.ms;
    // The day must match the date in the clock result, and be the empty text where clock gives
    // none.
    EXPECT_EQ(calendar.day(c.ms), c.want ? c.want->day : "") << c.zone << " " << c.ms;
  }
}

TEST(StatsViewCalendar, TheSheetsLocalDayIsTheSystemCalendars) {
  // The expected date depends on the computer's zone, so only agreement and the ten-character
  // length are checked.
  for (std::int64_t ms : {std::int64_t{0}, utc_ms(2026, 3, 5, 12), utc_ms(2026, 6, 30, 23, 59)}) {
    EXPECT_EQ(sheet::local_day(ms), Calendar::system().day(ms));
    EXPECT_EQ(sheet::local_day(ms).size(), 10u);
  }
  // The calendar refuses these extremes before it uses the zone, so the result does not depend on
  // it.
  EXPECT_EQ(sheet::local_day(std::numeric_limits<std::int64_t>::max()), "");
  EXPECT_EQ(sheet::local_day(std::numeric_limits<std::int64_t>::min()), "");
}

}  // namespace
}  // namespace korvale_desktop::statistics::views
