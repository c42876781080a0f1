/*
 * Turns optional setting text into scan timings: one strict decimal parser feeds both readers,
 * which fall back to a default for what it rejects.
 */
#include "usage/scan/settings.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "platform/text/utf8.h"

namespace usage::scan {

std::optional<std::uint64_t> number_setting(const std::optional<std::string>& value) {
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so the sum cannot wrap: with n at 1844674407370955161, a last
    // digit of 5 passes and 6 is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

std::chrono::milliseconds scan_pause(const std::optional<std::string>& value) {
  const auto ms = number_setting(value);
  if (!ms) return kDefaultScanPause;
  // The count type is signed: without this cap a huge value would turn negative in the cast and
  // end as the shortest pause.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
  const std::chrono::milliseconds pause(static_cast<std::chrono::milliseconds::rep>(std::min(*ms, kMax)));
  return std::max(pause, kLeastScanPause);
}

std::uint64_t roots_every(const std::optional<std::string>& value, std::uint64_t fallback) {
  const auto n = number_setting(value);
  return n && *n > 0 ? *n : fallback;
}

}  // namespace usage::scan
