// The forges' time texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "layer_review/pr/state.h"

namespace layer_review::pr {
namespace {

// 2026-12-20T09:30:00 UTC.
constexpr int64_t kBase = 1797759000000;

TEST(IsoMs, ZonesFractionsAndSeparators) {
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"2026-12-20T09:30:00Z", kBase},
      {"2026-12-20T09:30:00", kBase},
      {"2026-12-20T09:30:00z", kBase},
      {" 2026-12-20T09:30:00Z\n", kBase},
      {"2026-12-20 09:30:00Z", kBase},
      {"2026-12-20T09:30:00.5Z", kBase + 500},
      {"2026-12-20T09:30:00.", kBase},
      {"2026-12-20T09:30:00.123456789Z", kBase + 123},
      {"2026-12-20T09:30:00.07", kBase + 70},
      {"2026-12-20T09:30:00+01:00", kBase - 3600000},
      {"2026-12-20T09:30:00+0100", kBase - 3600000},
      {"2026-12-20T09:30:00.250-02:30", kBase + 250 + 9000000},
      {"2026-12-20T09:30:00+01:00:00", kBase - 3600000},  // after hours and minutes nothing is read
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1000},
      {"2000-02-29T00:00:00Z", 951782400000},
      {"1600-03-01T00:00:00Z", -11670912000000},
      // Not range-checked: month 13 is January of the next year.
      {"2026-13-01T00:00:00Z", 1798761600000},
      {"2027-01-01T00:00:00Z", 1798761600000},
      // Positions 7, 13 and 16 are not looked at.
      {"2026-12x20T09x30x00Z", kBase},
      {"2026-12-20T09:30", std::nullopt},
      {"2026/12/20T09:30:00Z", std::nullopt},
      {"2026-12-20T09:30:00+01", std::nullopt},
      {"2026-12-20t09:30:00Z", std::nullopt},
      {"2026-12-20T09:30:00 Z", std::nullopt},
      {"2026-12-20T09:30:00ZZ", std::nullopt},
      {"2026-12-20T09:30:0xZ", std::nullopt},
      {"2026-12-20T09:30:00+0a:00", std::nullopt},
      {"2026-12-20T09:30:00.5X", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(iso_ms(text), ms) << text;
}

}  // namespace
}  // namespace layer_review::pr
