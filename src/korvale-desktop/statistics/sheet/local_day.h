#pragma once

#include <cstdint>
#include <string>

namespace korvale_desktop::statistics::sheet {

// The calendar date of a Unix-millisecond instant in the computer's own
// time zone (UTC when it cannot be determined), as year-month-day; the
// empty text outside the years -9999 to 9999.
std::string local_day(std::int64_t ms);

}  // namespace korvale_desktop::statistics::sheet
