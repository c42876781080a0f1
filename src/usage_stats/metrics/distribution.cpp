#include "usage_stats/metrics/distribution.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <vector>

namespace usage_stats::metrics {
namespace {

// The 1-based nearest rank of a share of n values, kept within 1..n.
size_t rank(double share, size_t n) {
  const double r = std::ceil(share * static_cast<double>(n));
  return std::clamp(static_cast<size_t>(std::max(r, 1.0)), size_t{1}, n);
}

}  // namespace

std::optional<Distribution> Distribution::of(std::span<const double> values) {
  if (values.empty()) return std::nullopt;
  std::vector<double> sorted(values.begin(), values.end());
  std::ranges::sort(sorted, [](double a, double b) { return std::strong_order(a, b) < 0; });
  double sum = -0.0;  // so a list of negative zeros sums to negative zero
  for (double v : sorted) sum += v;
  const size_t n = sorted.size();
  return Distribution{.count = n,
                      .mean = sum / static_cast<double>(n),
                      .p50 = sorted[rank(0.5, n) - 1],
                      .p95 = sorted[rank(0.95, n) - 1],
                      .max = sorted.back(),
                      .few = n < 5};
}

}  // namespace usage_stats::metrics
