#pragma once

#include <chrono>

#include "platform/sys/fd.h"

// What cuts the relayer's pause short: a bridge that has just kept an item
// for another machine rings it, so the item leaves at once instead of at
// the next tick. Rings that come while nobody waits are kept as one.
namespace korvaled::relayer {

class Wake {
 public:
  Wake();
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;

  // Never blocks: safe with a bridge held.
  void ring();

  enum class End { Stopped, Rung, Elapsed };
  // Waits `pause` on the monotonic clock (a signal does not cut it short),
  // until `stop_fd` is readable, or until a ring; a ring is taken.
  End wait(int stop_fd, std::chrono::milliseconds pause);

 private:
  sys::Fd event_;
};

}  // namespace korvaled::relayer
