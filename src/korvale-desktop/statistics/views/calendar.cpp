/*
 * Turns Unix-millisecond instants into local dates and clock times. An instant is first shifted by
 * the zone's offset, then floored to a day, and then refused if its year is outside the written
 * range; day_number and clock both take these steps, and day builds on day_number. The only state
 * is the zone pointer, where null means UTC, so a failed zone lookup gives UTC results instead of
 * an error.
 */
#include "korvale-desktop/statistics/views/calendar.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <chrono>
#include <exception>

namespace korvale_desktop::statistics::views {
namespace {

using Ms = std::chrono::milliseconds;

// The calendar writes dates of the years -9999 to 9999 only.
constexpr int kFirstYear = -9999;
constexpr int kLastYear = 9999;

// Local milliseconds since the epoch: the instant shifted by the zone's
// offset then (UTC without a zone). Instants far beyond the written years
// are refused before the zone arithmetic sees them.
std::optional<std::int64_t> local_ms(const date::time_zone* zone, std::int64_t ms) {
  // Year -9999 begins about 3.78e14 ms before 1970, inside this bound, so no instant that could be
  // written is refused here.
  constexpr std::int64_t kBound = 400'000'000'000'000;  // about 12,700 years
  if (ms < -kBound || ms > kBound) return std::nullopt;
  if (zone == nullptr) return ms;
  try {
    // The result counts milliseconds as if the local clock were UTC: 23:30 UTC in a Berlin winter
    // comes out 3,600,000 higher, which is 00:30 the next day.
    return zone->to_local(date::sys_time<Ms>{Ms(ms)}).time_since_epoch().count();
  } catch (const std::exception&) {
    return ms;
  }
}

// Callers pass days that came through local_ms, whose bound keeps the year small enough for the
// date library to represent.
bool written(date::days day) {
  const int year = static_cast<int>(date::year_month_day{date::sys_days{day}}.year());
  return year >= kFirstYear && year <= kLastYear;
}

const date::time_zone* zone_named(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

const date::time_zone* current_zone() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

const Calendar& Calendar::system() {
  // Built once, on the first call, so a later change of the computer's zone is not seen.
  static const Calendar calendar(current_zone());
  return calendar;
}

Calendar Calendar::named(std::string_view zone) { return Calendar(zone_named(zone)); }

std::optional<std::int64_t> Calendar::day_number(std::int64_t ms) const {
  const std::optional<std::int64_t> local = local_ms(zone_, ms);
  if (!local) return std::nullopt;
  // Floor, not truncation: -1 ms belongs to day -1, 1969-12-31, while truncation would give day 0.
  const date::days day = date::floor<date::days>(Ms(*local));
  if (!written(day)) return std::nullopt;
  return day.count();
}

std::string Calendar::day_text(std::int64_t day_number) {
  const date::year_month_day ymd{date::sys_days{date::days(day_number)}};
  const int year = static_cast<int>(ymd.year());
  // The sign is written apart because a width of 4 would count it: year -5 becomes "-0005", not
  // "-005".
  return fmt::format("{}{:04}-{:02}-{:02}", year < 0 ? "-" : "", year < 0 ? -year : year,
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::optional<LocalTime> Calendar::clock(std::int64_t ms) const {
  const std::optional<std::int64_t> local = local_ms(zone_, ms);
  if (!local) return std::nullopt;
  const date::days day = date::floor<date::days>(Ms(*local));
  if (!written(day)) return std::nullopt;
  // Never negative, because the day was floored: for -1 ms it is (-1 + 86,400,000) / 60,000 =
  // 1439, so 23:59.
  const std::int64_t minutes = (*local - std::chrono::duration_cast<Ms>(day).count()) / 60'000;
  return LocalTime{.day = day_text(day.count()),
                   .hour = static_cast<int>(minutes / 60),
                   .minute = static_cast<int>(minutes % 60)};
}

std::string Calendar::day(std::int64_t ms) const {
  const std::optional<std::int64_t> n = day_number(ms);
  return n ? day_text(*n) : std::string();
}

}  // namespace korvale_desktop::statistics::views
