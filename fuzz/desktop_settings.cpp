// Any bytes as the desktop's "settings.json", read for its usage statistics
// member. The reader never fails: it gives settings whose day counts are
// already bounded, and bounding them again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvale-desktop/usage_stats/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace stats = korvale_desktop::usage_stats;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const stats::UsageStatsSettings got = stats::read_settings(bytes);
  if (got.raw_days < stats::kFewestDays || got.raw_days > stats::kMostDays) std::abort();
  if (got.daily_days < got.raw_days || got.daily_days > stats::kMostDays) std::abort();
  if (!(stats::bounded(got) == got)) std::abort();
  return 0;
}
