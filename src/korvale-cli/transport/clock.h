#pragma once

#include <chrono>
#include <cstdint>

// Time as the tool uses it: a monotonic clock for deadlines and retry
// delays, sleeping, and the wall clock for idempotency keys. Abstract so
// tests can run the retry loops without waiting them out; the real one is
// system_clock().
namespace korvale_cli {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Sleeps the whole duration, going on after a signal interrupts it.
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
  // Nanoseconds since the Unix epoch; 0 when the clock reads before it.
  virtual uint64_t wall_ns() = 0;
};

Clock& system_clock();

}  // namespace korvale_cli
