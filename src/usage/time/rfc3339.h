#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The agents' timestamps ("2025-06-01T12:34:56.789Z", "...+02:00") read at
// fixed byte positions into Unix milliseconds (UTC). Never fails loudly: a
// text that is not such a timestamp gives nothing.
namespace usage::time {

std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar,
// negative before 1970. Any day number works: it is added, not checked.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

}  // namespace usage::time
