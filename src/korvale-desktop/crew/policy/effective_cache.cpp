#include "korvale-desktop/crew/policy/effective_cache.h"

namespace korvale_desktop::crew::policy {

// A holder that throws while the lock is held releases it on the way out,
// so nothing is left poisoned: later publishes and reads go on as usual.
void EffectiveCache::publish(const entitlement::Effective& value) {
  entitlement::Effective copy = value.clone();
  {
    std::lock_guard guard(lock_);
    held_ = std::move(copy);
  }
  generation_.fetch_add(1, std::memory_order_seq_cst);
}

entitlement::Effective EffectiveCache::effective() {
  std::lock_guard guard(lock_);
  entitlement::Effective copy = held_ ? held_->clone() : entitlement::Effective{};
  // Filled on every read rather than stored merged, so the slot is never
  // stale and no publisher can put another managed policy in it.
  try {
    copy.managed = managed_().policy;
  } catch (...) {
    // A managed policy that could not be had is the closed one, never none.
    copy.managed = entitlement::managed::closed_policy();
  }
  return copy;
}

}  // namespace korvale_desktop::crew::policy
