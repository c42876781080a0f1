/*
 * Picks the most used Codex limit of one account that has reached the hold threshold and words it
 * as a sentence, with the caller supplying the current time.
 */
#include "korvaled/usage/hold.h"

#include <cmath>

#include <fmt/format.h>

namespace korvaled::usage {

namespace {

std::string window_text(std::uint64_t minutes) {
  // Tested before the hour case, which would give "168 h". 300 gives "5 h", 90 stays "90 min".
  if (minutes == 10'080) return "weekly";
  if (minutes >= 60 && minutes % 60 == 0) return fmt::format("{} h", minutes / 60);
  return fmt::format("{} min", minutes);
}

}  // namespace

std::string hold_text(const ::usage::RateLimit& limit, std::int64_t now_ms) {
  std::string text = fmt::format("its Codex account has used {}% of its {} limit", std::llround(limit.used_percent),
                                 window_text(limit.window_minutes));
  if (limit.resets_at_ms) {
    const std::int64_t left = *limit.resets_at_ms > now_ms ? *limit.resets_at_ms - now_ms : 0;
    // Rounds up, so 61,000 ms left reads 2 min; a reset already past reads 0.
    text += fmt::format("; it resets in {} min", left / 60'000 + (left % 60'000 != 0 ? 1 : 0));
  }
  return text;
}

std::optional<std::string> codex_hold(const std::vector<const ::usage::RateLimit*>& limits,
                                      const std::optional<std::string>& account, std::int64_t now_ms) {
  const ::usage::RateLimit* worst = nullptr;
  for (const ::usage::RateLimit* limit : limits) {
    if (limit->agent != ::usage::Agent::Codex || limit->account != account) continue;
    // Written as a negation so that a NaN share is skipped too.
    if (!(limit->used_percent >= kHoldPercent)) continue;
    if (worst == nullptr || limit->used_percent >= worst->used_percent) worst = limit;
  }
  if (worst == nullptr) return std::nullopt;
  return hold_text(*worst, now_ms);
}

}  // namespace korvaled::usage
