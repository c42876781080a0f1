#pragma once

#include <cstdint>
#include <string_view>

#include "usage_db/db.h"

// The clock and the calendar of the usage statistics: a call is filed under
// the local day on which it was made.
//
//   auto days = worker::local_days();   // once, at start
//   days(0)                                    // "1970-01-01" in UTC
namespace korvale_desktop::statistics::worker {

// The day function over the system's time zone as it is now; UTC when none
// can be found. A later change of the system zone does not reach it.
usage_db::DayOf local_days();

// The same over a named zone of the zone database; UTC when it is unknown.
usage_db::DayOf days_in(std::string_view zone_name);

// Wall-clock Unix milliseconds; 0 before 1970.
std::int64_t now_ms();

}  // namespace korvale_desktop::statistics::worker
