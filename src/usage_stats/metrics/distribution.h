#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The spread of a list of values, as the statistics sheet shows it for
// tasks (tokens per task, minutes per task).
//
//   if (auto spread = metrics::Distribution::of(values)) show(spread->p50, spread->few);
namespace usage_stats::metrics {

struct Distribution {
  uint64_t count = 0;
  double mean = 0;
  double p50 = 0;  // nearest rank: the value of rank ceil(0.5 * count)
  double p95 = 0;  // the value of rank ceil(0.95 * count)
  double max = 0;
  bool few = false;  // fewer than 5 values: a spread resting on few tasks

  // Nothing for an empty list. Values are ordered in the IEEE total order
  // (negative zero before positive zero, NaN after every number).
  static std::optional<Distribution> of(std::span<const double> values);

  friend bool operator==(const Distribution&, const Distribution&) = default;
};

}  // namespace usage_stats::metrics
