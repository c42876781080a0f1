/*
 * Turns an instant in Unix milliseconds into the date, as YYYY-MM-DD, that a time zone shows for
 * it. Both factories look their zone up once and hand it to the same closure; a failed lookup
 * becomes a null zone and so UTC days, not an exception.
 */
#include "korvale-desktop/statistics/worker/days.h"

#include <date/date.h>
#include <date/tz.h>

#include <chrono>
#include <exception>
#include <limits>
#include <memory>

#include "usage_stats/time/iso_utc.h"

namespace korvale_desktop::statistics::worker {
namespace {

// The instants the zone database can place: from early in the year -9999
// to late in 9999. Outside them the day is the UTC one.
constexpr std::int64_t kEarliestMs = -377'705'023'201'000;
constexpr std::int64_t kLatestMs = 253'402'207'200'000;

usage_db::DayOf over(const date::time_zone* zone) {
  return [zone](std::int64_t t) -> std::string {
    // Checked on each call, since one closure may get instants on both sides of the limits.
    if (zone == nullptr || t < kEarliestMs || t > kLatestMs) return ::usage_stats::time::iso_utc(t).substr(0, 10);
    const date::sys_time<std::chrono::milliseconds> at{std::chrono::milliseconds(t)};
    const auto local = zone->to_local(at);
    // Floor, not a cast towards zero: in UTC, -1 ms must give 1969-12-31, where truncation would
    // give 1970-01-01.
    return date::format("%F", date::floor<date::days>(local));
  };
}

const date::time_zone* zone_named(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

usage_db::DayOf local_days() {
  const date::time_zone* zone = nullptr;
  try {
    zone = date::current_zone();
  } catch (const std::exception&) {
    zone = nullptr;
  }
  return over(zone);
}

usage_db::DayOf days_in(std::string_view zone_name) { return over(zone_named(zone_name)); }

std::int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

}  // namespace korvale_desktop::statistics::worker
