/*
 * Locks each distinct slot of a pass once, since locking a std::mutex again on the thread that
 * holds it is undefined behaviour.
 */
#include "korvaled/relayer/pass_state.h"

#include <algorithm>

namespace korvaled::relayer {

SlotLocks::SlotLocks(std::span<const Planned> planned) {
  std::vector<SharedSlot*> unique;
  for (const auto& entry : planned) {
    if (std::find(unique.begin(), unique.end(), entry.slot.get()) == unique.end()) unique.push_back(entry.slot.get());
  }
  locks_.reserve(unique.size());
  for (SharedSlot* s : unique) locks_.emplace_back(s->mutex);
}

}  // namespace korvaled::relayer
