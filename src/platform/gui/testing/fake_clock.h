// A clock that tests move by hand, for the headless platform's executors.
#pragma once

#include <atomic>

#include "platform/gui/clock.h"

namespace gui {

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
