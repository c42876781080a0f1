#pragma once

#include <cstdint>

namespace sys {

// Wall-clock milliseconds since the Unix epoch (the "_ms" fields on the wire).
std::uint64_t now_ms();

// Milliseconds on a clock that never goes back, for intervals and deadlines;
// its zero point means nothing.
std::uint64_t monotonic_ms();

}  // namespace sys
