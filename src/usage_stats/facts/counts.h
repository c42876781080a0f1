#pragma once

#include <cstdint>

#include "platform/json/json.h"

// The seven token counts of a call or of a vendor's total. Unsigned 64-bit
// all through: a count above 2^63 reads and writes as it stands.
namespace usage_stats::facts {

struct Counts {
  uint64_t input = 0;
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write_short = 0;
  uint64_t cache_write_long = 0;
  uint64_t cache_write_unknown = 0;  // the only count that may be missing (reads 0)
  uint64_t reasoning = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

}  // namespace usage_stats::facts

template <>
struct json::Describe<usage_stats::facts::Counts> {
  using T = usage_stats::facts::Counts;
  static constexpr auto record = json::record<T>(
      "Counts", json::field("input", &T::input), json::field("output", &T::output),
      json::field("cache_read", &T::cache_read), json::field("cache_write_short", &T::cache_write_short),
      json::field("cache_write_long", &T::cache_write_long),
      json::field("cache_write_unknown", &T::cache_write_unknown, json::Default),
      json::field("reasoning", &T::reasoning));
};
