#pragma once

#include <chrono>

// Tells that this computer slept between two ticks: the wall clock moved on
// more than kSleepGap past the monotonic clock, which stands still in a
// sleep. It keeps the last tick's pair of readings.
namespace korvaled::relayer {

using WallClock = std::chrono::system_clock;

inline constexpr auto kSleepGap = std::chrono::seconds(30);

class SleepWatch {
 public:
  SleepWatch(std::chrono::steady_clock::time_point mono, WallClock::time_point wall) : mono_(mono), wall_(wall) {}

  // Whether the computer slept since the last call (or the start); these
  // readings are the next call's last.
  bool slept(std::chrono::steady_clock::time_point mono, WallClock::time_point wall);

 private:
  std::chrono::steady_clock::time_point mono_;
  WallClock::time_point wall_;
};

}  // namespace korvaled::relayer
