#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "entitlement/effective.h"
#include "entitlement/managed/loaded.h"

// The effective policy of this desktop: what the account side last
// published, completed on every read with this computer's managed policy.
// Everything that acts on a policy takes a fresh copy just before it acts:
//
//   const entitlement::Effective policy = cache.effective();
//   if (auto refusal = policy.check_recruit(preset)) answer(*refusal);
//
// A poller of a publish keeps the last generation() it acted on and reads
// effective() again when the counter has moved.
//
// Any thread; neither call fails. One mutex guards the value; the counter
// is bumped after it is released, so a reader that sees the new generation
// then reads the new value or a newer one.
namespace korvale_desktop::crew::policy {

class EffectiveCache {
 public:
  // The managed policy's outcome, loaded once (asked under the cache's lock).
  using ManagedSource = std::function<const entitlement::managed::Loaded&()>;

  explicit EffectiveCache(ManagedSource managed) : managed_(std::move(managed)) {}

  // Keeps a copy of `value` and counts one more publish.
  void publish(const entitlement::Effective& value);

  // A copy of the last published value (none published: no organisation
  // policy), its managed slot replaced by the managed policy's. A publisher's
  // managed slot is never what a reader gets.
  entitlement::Effective effective();

  // Publishes since the cache was made.
  std::uint64_t generation() const { return generation_.load(); }

 private:
  std::mutex lock_;
  std::optional<entitlement::Effective> held_;
  std::atomic<std::uint64_t> generation_{0};
  ManagedSource managed_;
};

}  // namespace korvale_desktop::crew::policy
