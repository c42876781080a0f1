#include "platform/sys/time.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <thread>

namespace sys {
namespace {

// time() reads the coarse clock, which may lag a few milliseconds behind
// across a second boundary; the precise clock is the one to compare with.
std::uint64_t system_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000;
}

TEST(Time, WallClockAgreesWithTheSystemClock) {
  const std::uint64_t before = system_ms();
  const std::uint64_t now = now_ms();
  const std::uint64_t after = system_ms();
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

void ignore_alarm(int) {}

TEST(Time, SleepLastsItsWholeSpanThoughSignalsInterruptIt) {
  struct sigaction on_alarm {};
  on_alarm.sa_handler = ignore_alarm;  // no SA_RESTART: each alarm breaks the sleep
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGALRM, &on_alarm, &before), 0);
  const itimerval every_5ms{{0, 5000}, {0, 5000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every_5ms, nullptr), 0);
  const std::uint64_t start = monotonic_ms();
  sleep_monotonic(std::chrono::milliseconds(60));
  const std::uint64_t slept = monotonic_ms() - start;
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_GE(slept, 60u);
  sleep_monotonic(std::chrono::milliseconds(-5));  // a span already over returns at once
}

}  // namespace
}  // namespace sys
