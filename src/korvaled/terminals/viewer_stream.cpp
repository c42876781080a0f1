#include "korvaled/terminals/viewer_stream.h"

#include "korvaled/terminals/ring.h"

namespace korvaled::terminals {

size_t queued_cost(const host_wire::terminal::TerminalRecord& record) { return ring::cost_of(record.event); }

bool OutputBound::take(size_t cost) {
  size_t now = queued_.load(std::memory_order_relaxed);
  do {
    if (now != 0 && now + cost > bound_) return false;
  } while (!queued_.compare_exchange_weak(now, now + cost, std::memory_order_relaxed));
  return true;
}

}  // namespace korvaled::terminals
