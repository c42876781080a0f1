/*
 * Sums token counts and cost for the metrics; tokens() builds on cache_write(), which joins the
 * three lifetimes.
 */
#include "usage_stats/metrics/amount.h"

namespace usage_stats::metrics {

uint64_t Amount::cache_write() const { return cache_write_short + cache_write_long + cache_write_unknown; }

// `reasoning` is not part of this total, although += adds it up.
uint64_t Amount::tokens() const { return input + output + cache_read + cache_write(); }

// Lists each member by hand: one added to Amount but not here would be lost from sums.
Amount& Amount::operator+=(const Amount& other) {
  input += other.input;
  output += other.output;
  cache_read += other.cache_read;
  cache_write_short += other.cache_write_short;
  cache_write_long += other.cache_write_long;
  cache_write_unknown += other.cache_write_unknown;
  reasoning += other.reasoning;
  cost_usd += other.cost_usd;
  cost_unknown_tokens += other.cost_unknown_tokens;
  return *this;
}

}  // namespace usage_stats::metrics
