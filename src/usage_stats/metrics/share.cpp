/*
 * Turns a ratio into display text, settling the special cases before the general percent format.
 */
#include "usage_stats/metrics/share.h"

#include <cmath>

#include <fmt/format.h>

namespace usage_stats::metrics {

std::string fmt_share(std::optional<double> share) {
  if (!share || !std::isfinite(*share)) return "\u2014";
  if (*share == 0) return "0%";
  // Otherwise 0.00099 would round up to "0.1%".
  if (*share < 0.001) return "<0.1%";
  return fmt::format("{:.1f}%", *share * 100);
}

}  // namespace usage_stats::metrics
