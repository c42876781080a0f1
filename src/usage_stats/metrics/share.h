#pragma once

#include <optional>
#include <string>

namespace usage_stats::metrics {

// A share (0.25 is a quarter) as the statistics sheet writes it: "—" for
// none, "0%" for exactly zero, "<0.1%" below 0.001, otherwise percent with
// one decimal ("25.0%", "0.1%", "100.0%"). A share that is not a number
// (an undefined ratio) shows as none.
std::string fmt_share(std::optional<double> share);

}  // namespace usage_stats::metrics
