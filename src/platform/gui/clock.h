// Time source of the UI executors: the real monotonic clock, or a fake one
// that tests move by hand.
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

class FakeClock : public Clock {
 public:
  TimePoint now() const override { return TimePoint(Duration(now_ns_.load())); }
  void set(TimePoint t) { now_ns_ = t.time_since_epoch().count(); }
  void advance(Duration d) { now_ns_ += d.count(); }

 private:
  // Starts well away from zero so "now minus a delay" stays positive.
  std::atomic<long long> now_ns_{1'000'000'000'000};
};

}  // namespace gui
