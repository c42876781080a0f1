/*
 * Implements Clock on the standard clocks: deadlines and sleeps use steady time, which setting the
 * wall clock doesn't move, and callers of system_clock() share one instance.
 */
#include "korvale-cli/transport/clock.h"

#include <thread>

namespace korvale_cli {
namespace {

class SystemClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }

  void sleep(std::chrono::nanoseconds duration) override {
    // sleep_until resumes after interruptions until the moment has come.
    if (duration.count() > 0) std::this_thread::sleep_until(std::chrono::steady_clock::now() + duration);
  }

  uint64_t wall_ns() override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // Converted to unsigned, a negative count would become a huge number.
    return ns < 0 ? 0 : static_cast<uint64_t>(ns);
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace korvale_cli
