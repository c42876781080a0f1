#pragma once

#include <cstdint>
#include <limits>

// Sums and differences of times that came from outside: two signed 64-bit
// times can lie further apart than a signed 64-bit value holds.
namespace usage_stats::attribute::internal {

// How far `later` lies after `earlier`; `later` must not lie before it.
constexpr uint64_t ms_after(int64_t earlier, int64_t later) {
  return static_cast<uint64_t>(later) - static_cast<uint64_t>(earlier);
}

// later - earlier > gap, for any two times (false when later lies before).
constexpr bool more_than_after(int64_t earlier, int64_t later, int64_t gap) {
  return later > earlier && ms_after(earlier, later) > static_cast<uint64_t>(gap);
}

constexpr int64_t add_saturating(int64_t t, int64_t delta) {
  int64_t out = 0;
  if (!__builtin_add_overflow(t, delta, &out)) return out;
  return delta < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace usage_stats::attribute::internal
