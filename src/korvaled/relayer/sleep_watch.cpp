#include "korvaled/relayer/sleep_watch.h"

namespace korvaled::relayer {

bool SleepWatch::slept(std::chrono::steady_clock::time_point mono, WallClock::time_point wall) {
  const auto wall_gap = wall > wall_ ? wall - wall_ : WallClock::duration::zero();
  const auto mono_gap = mono > mono_ ? mono - mono_ : std::chrono::steady_clock::duration::zero();
  wall_ = wall;
  mono_ = mono;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(wall_gap) >
         std::chrono::duration_cast<std::chrono::nanoseconds>(mono_gap) + kSleepGap;
}

}  // namespace korvaled::relayer
