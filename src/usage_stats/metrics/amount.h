#pragma once

#include <cstdint>

// The usage and cost of a group of calls: what every report line carries.
//
//   metrics::Amount total;
//   total += line;  // adds every field
namespace usage_stats::metrics {

struct Amount {
  // Token counts summed by the classes of a call's counts. An amount read
  // from the daily roll-up, which keeps one total of cache writes, carries
  // it in cache_write_unknown with the short and long counts zero.
  uint64_t input = 0;
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write_short = 0;
  uint64_t cache_write_long = 0;
  uint64_t cache_write_unknown = 0;
  uint64_t reasoning = 0;  // counted apart, never part of tokens()
  double cost_usd = 0;     // the sum of the known costs, US dollars
  uint64_t cost_unknown_tokens = 0;

  // Input, output, cache read and the three cache writes.
  uint64_t tokens() const;
  // Every cache write, whatever its lifetime.
  uint64_t cache_write() const;

  Amount& operator+=(const Amount& other);
  friend Amount operator+(Amount a, const Amount& b) { return a += b; }
  friend bool operator==(const Amount&, const Amount&) = default;
};

}  // namespace usage_stats::metrics
