#pragma once

#include <string>
#include <vector>

#include "korvale-desktop/statistics/views/calendar.h"
#include "usage_db/report/record.h"
#include "usage_stats/metrics/amount.h"

namespace korvale_desktop::statistics::views {

// One bar of the day or week chart.
struct Point {
  std::string label;  // "5 Mar": the day, or a week's first day
  ::usage_stats::metrics::Amount amount;
  // Statistics were off for the whole day or week and it has no usage.
  bool off = false;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Points {
  std::vector<Point> points;
  bool weekly = false;  // more than 90 days: folded into runs of seven
};

// The local days of the report's range, from its start (else the first
// enabled period, else its end) to its end, each with its usage; a day no
// enabled period touched and without usage is off. Over 90 days the days
// are folded into weeks counted from the first.
Points points(const usage_db::report::Report& report, const Calendar& calendar = Calendar::system());

}  // namespace korvale_desktop::statistics::views
