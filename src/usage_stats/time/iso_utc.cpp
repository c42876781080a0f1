#include "usage_stats/time/iso_utc.h"

#include <fmt/format.h>

namespace usage_stats::time {
namespace {

constexpr int64_t kDayMs = 86'400'000;

// Division rounding towards minus infinity, for the 400-year eras before
// year 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a date; exact over the whole range that
// milliseconds in int64_t reach (about 292 million years either way).
Civil civil_from_days(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // March is 0
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string iso_utc(int64_t unix_ms) {
  // Split without multiplying back, which would overflow at the low end.
  const int64_t rest = unix_ms % kDayMs;
  const int64_t days = unix_ms / kDayMs - (rest < 0 ? 1 : 0);
  const int64_t of_day = rest < 0 ? rest + kDayMs : rest;  // [0, kDayMs)
  const Civil date = civil_from_days(days);
  const int64_t seconds = of_day / 1000;
  const std::string year = date.year < 0 ? fmt::format("-{:04}", -date.year) : fmt::format("{:04}", date.year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year, date.month, date.day, seconds / 3600,
                     seconds / 60 % 60, seconds % 60, of_day % 1000);
}

}  // namespace usage_stats::time
