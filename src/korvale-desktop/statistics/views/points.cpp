/*
 * Turns a report into the bars of a usage chart. walk_days() steps through the range hour by hour
 * and gathers the hours into local days, noting whether an enabled period touched them. points()
 * then joins in the usage by day text and, for long ranges, folds the days into weeks. Its usage
 * map holds views and pointers into the report, so it must not outlive the call.
 */
#include "korvale-desktop/statistics/views/points.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "korvale-desktop/statistics/views/labels.h"

namespace korvale_desktop::statistics::views {
namespace {

using usage_db::Period;
using ::usage_stats::metrics::Amount;

// The walk takes steps of an hour and not of 24, since a local day can last 23 or 25 hours when
// clocks change.
constexpr std::int64_t kHourMs = 3'600'000;
constexpr size_t kMostDays = 90;
constexpr size_t kWeek = 7;

struct Day {
  std::optional<std::int64_t> number;  // none: outside the written calendar
  bool off = true;
};

// Some enabled period starts before the hour ends and has not ended before
// it starts.
bool hour_covered(const std::vector<Period>& periods, std::int64_t hour) {
  // Held at the largest value, as adding an hour there would overflow.
  const std::int64_t end = hour > std::numeric_limits<std::int64_t>::max() - kHourMs
                               ? std::numeric_limits<std::int64_t>::max()
                               : hour + kHourMs;
  return std::any_of(periods.begin(), periods.end(),
                     [&](const Period& p) { return p.from_ms < end && (!p.to_ms || *p.to_ms >= hour); });
}

std::vector<Day> walk_days(const usage_db::report::Report& report, const Calendar& calendar) {
  const std::int64_t last = report.to_ms;
  std::int64_t first = last;
  if (report.from_ms != 0) {
    first = report.from_ms;
  } else if (!report.periods.empty()) {
    first = report.periods.front().from_ms;
  }
  std::vector<Day> days;
  for (std::int64_t at = first; at <= last;) {
    const std::optional<std::int64_t> day = calendar.day_number(at);
    const bool covered = hour_covered(report.periods, at);
    // Days without a number compare equal too, so a run of hours outside the calendar makes a
    // single day.
    if (!days.empty() && days.back().number == day) {
      days.back().off = days.back().off && !covered;
    } else {
      days.push_back({day, !covered});
    }
    // The next hour lies past the end (counted without overflow: at <= last).
    if (static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(at) < static_cast<std::uint64_t>(kHourMs)) break;
    at += kHourMs;
  }
  // The last step can stop short of the end: from 23:30 with the end at 00:10, the new day is
  // added only here. When the start lies after the end, this is the one day there is.
  const std::optional<std::int64_t> end_day = calendar.day_number(last);
  if (days.empty() || days.back().number != end_day) {
    days.push_back({end_day, !usage_db::any_covers(report.periods, last)});
  }
  return days;
}

}  // namespace

Points points(const usage_db::report::Report& report, const Calendar& calendar) {
  std::unordered_map<std::string_view, const Amount*> by_day;
  by_day.reserve(report.by_day.size());
  for (const usage_db::report::KeyAmount& d : report.by_day) by_day[d.key] = &d.amount;  // a later entry wins

  std::vector<Point> daily;
  for (const Day& day : walk_days(report, calendar)) {
    const std::string text = day.number ? Calendar::day_text(*day.number) : std::string();
    auto found = by_day.find(text);
    const bool has = found != by_day.end();
    daily.push_back({.label = day_label(text), .amount = has ? *found->second : Amount{}, .off = day.off && !has});
  }
  if (daily.size() <= kMostDays) return {std::move(daily), false};

  std::vector<Point> weeks;
  // The last week may be short: 120 days give 17 full weeks and one day.
  for (size_t i = 0; i < daily.size(); i += kWeek) {
    Point week{.label = daily[i].label, .amount = {}, .off = true};
    for (size_t j = i; j < std::min(i + kWeek, daily.size()); ++j) {
      week.amount += daily[j].amount;
      week.off = week.off && daily[j].off;
    }
    weeks.push_back(std::move(week));
  }
  return {std::move(weeks), true};
}

}  // namespace korvale_desktop::statistics::views
