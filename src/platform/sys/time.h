#pragma once

#include <chrono>
#include <cstdint>

namespace sys {

// Wall-clock milliseconds since the Unix epoch (the "_ms" fields on the wire).
std::uint64_t now_ms();

// Milliseconds on a clock that never goes back, for intervals and deadlines;
// its zero point means nothing.
std::uint64_t monotonic_ms();

// Sleeps the whole span on the clock that never goes back, whatever signal
// interrupts it.
void sleep_monotonic(std::chrono::milliseconds span);

}  // namespace sys
