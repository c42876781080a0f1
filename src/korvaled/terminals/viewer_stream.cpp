#include "korvaled/terminals/viewer_stream.h"

namespace korvaled::terminals {

size_t queued_cost(const host_wire::terminal::TerminalRecord& record) {
  const auto* output = std::get_if<host_wire::terminal::event::Output>(&record.event);
  return kQueuedRecordOverhead + (output != nullptr ? output->bytes.size() : 0);
}

bool OutputBound::take(size_t cost) {
  size_t now = queued_.load(std::memory_order_relaxed);
  do {
    if (now != 0 && now + cost > bound_) return false;
  } while (!queued_.compare_exchange_weak(now, now + cost, std::memory_order_relaxed));
  return true;
}

}  // namespace korvaled::terminals
