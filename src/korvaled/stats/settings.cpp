/*
 * Reads usage settings through a caller's environment reader and supplies signed millisecond
 * times. Unusable readings fall back to a default, and numbers too large for the signed type are
 * capped.
 */
#include "korvaled/stats/settings.h"

#include <limits>

#include "platform/text/utf8.h"
#include "usage/scan/settings.h"

namespace korvaled::stats {

std::optional<std::uint64_t> number_setting(const std::optional<std::string>& value) {
  return usage::scan::number_setting(value);
}

std::string host_name(const EnvReader& env) {
  for (const char* name : {"KORVALE_HOST_NAME", "COMPUTERNAME", "HOSTNAME"}) {
    if (auto value = env(name); value && text::is_valid_utf8(*value)) return *value;
  }
  return "local";
}

std::chrono::milliseconds cursors_every(const EnvReader& env) {
  const auto ms = number_setting(env("KORVALE_USAGE_CURSORS_MS"));
  // "0" reads as a number, so it gives a zero interval and not the default.
  if (!ms) return kDefaultCursorsEvery;
  // Beyond what a duration holds is as good as never.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
  // The cap comes before the cast; otherwise a huge setting would turn negative and make a save
  // due on each pass.
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(*ms, kMax)));
}

std::int64_t signed_ms(std::uint64_t ms) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Without the cap, the largest unsigned value would become -1.
  return static_cast<std::int64_t>(std::min(ms, kMax));
}

std::int64_t wall_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace korvaled::stats
