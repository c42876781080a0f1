#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/sample/record.h"

// Whether a Codex terminal should get no task now because its account is
// nearly out of a usage limit, and the sentence that says so.
namespace korvaled::usage {

// A limit at or above this share holds the terminal.
inline constexpr double kHoldPercent = 95.0;

// "its Codex account has used 97% of its 5 h limit; it resets in 42 min".
std::string hold_text(const ::usage::RateLimit& limit, std::int64_t now_ms);

// Of the limits in force (in the meter's order), the Codex one of the
// account that is used the most, at least kHoldPercent; among equals the
// later (longer window). Its text, or nothing.
std::optional<std::string> codex_hold(const std::vector<const ::usage::RateLimit*>& limits,
                                      const std::optional<std::string>& account, std::int64_t now_ms);

}  // namespace korvaled::usage
