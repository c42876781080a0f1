#pragma once

#include <cstdint>
#include <string>

// Times as the statistics write them.
//
//   usage_stats::time::iso_utc(1772600767089)  // "2026-03-04T05:06:07.089Z"
namespace usage_stats::time {

// Unix milliseconds as ISO 8601 UTC with milliseconds, in the proleptic
// Gregorian calendar; times before 1970 count backwards (-1 is
// "1969-12-31T23:59:59.999Z"). The year has at least four digits. Any
// value works, the extremes of int64_t included.
std::string iso_utc(int64_t unix_ms);

}  // namespace usage_stats::time
