/*
 * Checks the timestamp parser against a table of texts, each with its milliseconds or nothing, and
 * the day count against known dates on both sides of 1970. The parser builds on the day count, so
 * a fault there shows up in both tests.
 */
#include "usage/time/rfc3339.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace usage::time {
namespace {

struct Case {
  std::string text;
  std::optional<int64_t> ms;
};

TEST(Rfc3339, ReadsTheAgentsTimestamps) {
  // The first rows vary separators, fraction length, zone and surrounding space around one moment;
  // the rows expecting nullopt mostly break one rule each. The leap second 23:59:60 gives the same
  // value as the midnight after it. The em space stands in a literal of its own because a hex
  // escape would otherwise take in the digits that follow it.
  const Case cases[] = {
      {"2025-06-01T12:34:56.789Z", 1748781296789},
      {"2025-06-01T12:34:56Z", 1748781296000},
      {"2025-06-01 12:34:56.7z", 1748781296700},
      {"2025-06-01t12:34:56.05Z", 1748781296050},
      {"2025-06-01T12:34:56.123999Z", 1748781296123},
      {"2025-06-01T12:34:56.Z", 1748781296000},
      {"2025-06-01T14:34:56.789+02:00", 1748781296789},
      {"2025-06-01T10:34:56.789-02:00", 1748781296789},
      {"  2025-06-01T12:34:56.789Z\n", 1748781296789},
      {"\xE2\x80\x83" "2025-06-01T12:34:56.789Z", 1748781296789},  // em space
      {"2016-12-31T23:59:60Z", 1483228800000},
      {"2017-01-01T00:00:00Z", 1483228800000},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2024-02-31T00:00:00Z", 1709337600000},  // the day is not checked against the month: March 2nd
      {"2025-06-01T12:34:56", std::nullopt},
      {"2025-06-01T12:34:56+0200", std::nullopt},
      {"2025-06-01T12:34:56Zx", std::nullopt},
      {"2025-06-01T12:34:56.789", std::nullopt},
      {"2025-13-01T12:34:56Z", std::nullopt},
      {"2025-00-01T12:34:56Z", std::nullopt},
      {"2025-06-32T12:34:56Z", std::nullopt},
      {"2025-06-00T12:34:56Z", std::nullopt},
      {"2025-06-01T24:34:56Z", std::nullopt},
      {"2025-06-01T12:60:56Z", std::nullopt},
      {"2025-06-01T12:34:61Z", std::nullopt},
      {"2025-06-01X12:34:56Z", std::nullopt},
      {"2025/06/01T12:34:56Z", std::nullopt},
      {"2025-06-01T12:34:5aZ", std::nullopt},
      {"2025-06-01T12:34:56+0a:00", std::nullopt},
      {"-025-06-01T12:34:56Z", std::nullopt},
      {"2025-06-01T12-34-56Z", std::nullopt},
      {"2025-06-01T1\xC3\xA9:34:56Z", std::nullopt},  // a field cut through a multi-byte character
      {"", std::nullopt},
      {"2025-06-01T12:34:5", std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing row by its text, since the rows share one assertion.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms);
  }
}

TEST(Rfc3339, CountsDaysFromTheEpochInBothDirections) {
  // The first day of a 400-year era: era 5 with day 0 in it, so 5 * 146097 - 719468 = 11017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  // January still belongs to 1599, the last year of era 3, although 1600 is a multiple of 400.
  EXPECT_EQ(days_from_civil(1600, 1, 1), -135140);
  // A negative year takes the branch that rounds the era down.
  EXPECT_EQ(days_from_civil(-1, 12, 31), -719529);
  // A day past the month's end runs on into the next month.
  EXPECT_EQ(days_from_civil(2024, 2, 31), days_from_civil(2024, 3, 2));
}

}  // namespace
}  // namespace usage::time
