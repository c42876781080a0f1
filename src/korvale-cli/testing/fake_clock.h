#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "korvale-cli/transport/clock.h"

// A clock whose sleeps pass at once and move its time on, so the tool's
// retry loops run in tests without waiting; it records every sleep.
namespace korvale_cli::testing {

class FakeClock final : public Clock {
 public:
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return start_ + elapsed_;
  }
  void sleep(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    elapsed_ += duration;
    sleeps_.push_back(duration);
  }
  uint64_t wall_ns() override { return 1'700'000'000'000'000'000; }

  // Moves time on without a sleep (a request that took this long).
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    elapsed_ += duration;
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  TimePoint start_ = std::chrono::steady_clock::now();
  std::chrono::nanoseconds elapsed_{0};
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace korvale_cli::testing
