#include "korvaled/relayer/sleep_watch.h"

#include <gtest/gtest.h>

namespace korvaled::relayer {
namespace {

using namespace std::chrono_literals;

TEST(SleepWatch, OnlyAWallClockRunningMoreThanTheGapAheadOfTheMonotonicOneIsASleep) {
  struct Case {
    const char* what;
    std::chrono::milliseconds mono_step;
    std::chrono::milliseconds wall_step;
    bool slept;
  };
  const Case cases[] = {
      {"both clocks move together", 500ms, 500ms, false},
      {"the wall clock ahead by the gap itself", 500ms, 500ms + kSleepGap, false},
      {"the wall clock ahead by more than the gap", 500ms, 501ms + kSleepGap, true},
      {"a long tick that both clocks saw", 120s, 120s, false},
      {"the wall clock set back", 500ms, -1h, false},
  };
  for (const auto& c : cases) {
    const auto mono = std::chrono::steady_clock::now();
    const auto wall = WallClock::now();
    SleepWatch watch(mono, wall);
    EXPECT_EQ(watch.slept(mono + c.mono_step, wall + c.wall_step), c.slept) << c.what;
    // The readings of that tick are the next one's last: the same gap is
    // not a sleep twice.
    EXPECT_FALSE(watch.slept(mono + c.mono_step + 500ms, wall + c.wall_step + 500ms)) << c.what;
  }
}

}  // namespace
}  // namespace korvaled::relayer
