// Hand-built statistics reports and their rows, for the tests of the sheet's
// helpers and tabs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "usage_db/report/record.h"

namespace korvale_desktop::statistics::views::testing {

// Unix milliseconds of a UTC time.
inline std::int64_t utc_ms(int year, unsigned month, unsigned day, int hour = 0, int minute = 0) {
  using namespace std::chrono;
  // Counted in UTC, whatever the zone of the machine: 1970-01-02 at 01:00 gives 86,400,000 +
  // 3,600,000 = 90,000,000. The date is not checked for being a real one.
  const sys_days d{year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)}};
  return duration_cast<milliseconds>((d + hours(hour) + minutes(minute)).time_since_epoch()).count();
}

inline constexpr std::int64_t kDayMs = 86'400'000;

inline ::usage_stats::metrics::Amount amount(std::uint64_t input, std::uint64_t output = 0, std::uint64_t cache_read = 0,
                                           std::uint64_t cache_write = 0, double cost = 0, std::uint64_t unknown = 0) {
  // The cache writes are entered as of unknown lifetime; `unknown` is something else, the tokens
  // that have no known price.
  return {.input = input,
          .output = output,
          .cache_read = cache_read,
          .cache_write_unknown = cache_write,
          .cost_usd = cost,
          .cost_unknown_tokens = unknown};
}

inline usage_db::report::TaskStat task(std::string key, std::string kind = "delegated", std::string status = "done") {
  // Times, agent, role, model and figures are left as the row has them by default, so a test sets
  // just those it is about.
  usage_db::report::TaskStat t;
  t.row.task_key = std::move(key);
  t.row.kind = std::move(kind);
  t.row.status = std::move(status);
  return t;
}

inline usage_db::report::LayerStat layer(std::string id, std::optional<std::string> name = std::nullopt,
                                         std::string kind = "sub") {
  usage_db::report::LayerStat l;
  // The project is the same for every layer made here; a test that needs another must change the
  // row afterwards.
  l.row.project_id = "p1";
  l.row.layer_id = std::move(id);
  l.row.kind = std::move(kind);
  l.row.name = std::move(name);
  return l;
}

}  // namespace korvale_desktop::statistics::views::testing
