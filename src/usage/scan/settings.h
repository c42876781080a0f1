#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// How often a scan looks at the transcripts, read from the two settings the
// host service and the desktop share: KORVALE_USAGE_SCAN_MS and
// KORVALE_USAGE_ROOTS_EVERY, handed in as the values start-up read (nothing
// when unset). Pure functions; any thread.
namespace usage::scan {

// An unsigned 64-bit decimal with at most one leading "+" and nothing else:
// no blank, sign, exponent or letter, no overflow, valid UTF-8. Nothing for
// anything else or an unset value.
std::optional<std::uint64_t> number_setting(const std::optional<std::string>& value);

// The pause between two passes: 30 s unless the value reads as a number,
// and never below 100 ms, so that a small value cannot make a scan spin.
inline constexpr std::chrono::milliseconds kDefaultScanPause{30'000};
inline constexpr std::chrono::milliseconds kLeastScanPause{100};
std::chrono::milliseconds scan_pause(const std::optional<std::string>& value);

// The default roots are looked for again every this many passes: the value
// when it reads as a number above 0, else `fallback`.
std::uint64_t roots_every(const std::optional<std::string>& value, std::uint64_t fallback);

}  // namespace usage::scan
