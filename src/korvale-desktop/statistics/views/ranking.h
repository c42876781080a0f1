#pragma once

#include <string>
#include <vector>

#include "usage_stats/metrics/amount.h"

namespace korvale_desktop::statistics::views {

// One row of a breakdown: its label and its usage.
struct Ranked {
  std::string label;
  ::usage_stats::metrics::Amount amount;
  friend bool operator==(const Ranked&, const Ranked&) = default;
};

// The rows of a bar list: most tokens first (equal tokens by label, byte
// order), at most eight, the rest summed into a ninth row "Other". Fewer
// than two rows come back as they are.
std::vector<Ranked> top(std::vector<Ranked> rows);

}  // namespace korvale_desktop::statistics::views
