/*
 * Reads the wall and monotonic clocks in whole milliseconds, and sleeps to a fixed point on the
 * monotonic one.
 */
#include "platform/sys/time.h"

#include <time.h>

#include <cerrno>
#include <chrono>

namespace sys {

namespace {

template <typename Clock>
std::uint64_t ms_of() {
  const auto since_zero = Clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_zero).count();
  // A clock set before its epoch counts as 0 instead of wrapping to a huge unsigned value.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::uint64_t now_ms() { return ms_of<std::chrono::system_clock>(); }
std::uint64_t monotonic_ms() { return ms_of<std::chrono::steady_clock>(); }

void sleep_monotonic(std::chrono::milliseconds span) {
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  const auto ms = span.count() < 0 ? 0 : span.count();
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // One carry is enough, as both parts are below a second: 0.7 s plus 1500 ms gives 1.2 s of
  // nanoseconds, so 0.2 s stays.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace sys
