#pragma once

#include <string_view>

// Release versions: dotted numbers, optionally followed by "-" or "+" and a
// label. Numbers compare numerically part by part (missing parts count as
// 0); with equal numbers a labelled pre-release ("1.2.0-rc1") comes before
// the plain release. Text that does not start with a number is older than
// any version, so a bad entry never wins.
namespace updater {

// -1, 0 or 1 as `a` is older than, the same as or newer than `b`.
int compare_versions(std::string_view a, std::string_view b);

inline bool newer(std::string_view a, std::string_view b) { return compare_versions(a, b) > 0; }

}  // namespace updater
