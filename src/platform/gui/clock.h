// Time source of the UI executors: the real monotonic clock here; the fake
// one that tests move by hand is in testing/fake_clock.h.
#pragma once

#include <atomic>
#include <chrono>

namespace gui {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

inline constexpr Duration ms(long long n) { return std::chrono::milliseconds(n); }

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
};

class SystemClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace gui
