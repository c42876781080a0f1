// Any bytes as the desktop's "settings.json". The reader never fails hard:
// it gives a record or says the text is malformed. A record it gives has
// its day counts bounded, and writing it and reading that back gives the
// same record (a width too large for a float comes back as none).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvale-desktop/desk/settings/file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace settings = korvale_desktop::desk::settings;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto got = korvale_desktop::desk::settings::file_format::read(bytes);
  if (!got) return 0;
  const korvale_desktop::desk::settings::UsageStatsSettings stats = got->usage_stats;
  if (stats.raw_days < korvale_desktop::desk::settings::kFewestDays || stats.raw_days > korvale_desktop::desk::settings::kMostDays) std::abort();
  if (stats.daily_days < stats.raw_days || stats.daily_days > korvale_desktop::desk::settings::kMostDays) std::abort();
  if (!(korvale_desktop::desk::settings::bounded(stats) == stats)) std::abort();
  if (got->sidebar_width && !std::isfinite(*got->sidebar_width)) got->sidebar_width.reset();
  auto again = korvale_desktop::desk::settings::file_format::read(korvale_desktop::desk::settings::file_format::text(*got));
  if (!again || !(*again == *got)) std::abort();
  return 0;
}
