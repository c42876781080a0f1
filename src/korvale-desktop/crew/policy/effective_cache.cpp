#include "korvale-desktop/crew/policy/effective_cache.h"

#include "korvale-desktop/crew/policy/managed_policy.h"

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

std::atomic<std::uint64_t> GENERATION{0};

EffectiveCache EFFECTIVE(GENERATION, []() -> const entitlement::managed::Loaded& { return policy::loaded(); });

void publish(const entitlement::Effective& value) { EFFECTIVE.publish(value); }

entitlement::Effective effective() { return EFFECTIVE.effective(); }

}  // namespace korvale_desktop::crew::policy
