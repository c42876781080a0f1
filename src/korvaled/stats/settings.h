#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "usage/scan/roots.h"

// The usage side's readings of the service's environment (handed down from
// start-up as a reader) and its clock. Pure functions; any thread.
namespace korvaled::stats {

using EnvReader = usage::scan::EnvReader;

// An unsigned 64-bit decimal with at most one leading "+" and nothing else:
// no blank, sign, exponent or letter, no overflow, valid UTF-8. Nothing for
// anything else or an unset value.
std::optional<std::uint64_t> number_setting(const std::optional<std::string>& value);

// KORVALE_HOST_NAME, else COMPUTERNAME, else HOSTNAME, else "local"; a
// value that is not UTF-8 counts as unset, an empty one as set.
std::string host_name(const EnvReader& env);

// KORVALE_USAGE_CURSORS_MS: the least time between two saves of the
// scanner's cursors; 300,000 ms unless it reads as a number.
inline constexpr std::chrono::milliseconds kDefaultCursorsEvery{300'000};
std::chrono::milliseconds cursors_every(const EnvReader& env);

// Wall-clock Unix milliseconds: 0 before 1970, capped at the signed maximum.
std::int64_t wall_now_ms();

// An unsigned time capped at the signed maximum.
std::int64_t signed_ms(std::uint64_t ms);

}  // namespace korvaled::stats
