#include "platform/sys/time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <thread>

namespace sys {
namespace {

TEST(Time, WallClockAgreesWithTheSystemClock) {
  const std::uint64_t before = static_cast<std::uint64_t>(::time(nullptr)) * 1000;
  const std::uint64_t now = now_ms();
  const std::uint64_t after = static_cast<std::uint64_t>(::time(nullptr)) * 1000 + 1000;
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_GT(now, 1'600'000'000'000u);  // milliseconds, not seconds
}

TEST(Time, MonotonicClockAdvancesAndNeverGoesBack) {
  const std::uint64_t start = monotonic_ms();
  std::uint64_t last = start;
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t now = monotonic_ms();
    ASSERT_GE(now, last);
    last = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(monotonic_ms() - start, 20u);
}

}  // namespace
}  // namespace sys
