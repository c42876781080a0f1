/*
 * Keeps one layer's bridge consistent between the threads that use it. Each change is made under
 * the mutex and followed by settle(), which saves it, has the bridge roll back what could not be
 * saved, and wakes the requests sleeping on the condition variable. stop() ends those sleeps for
 * good.
 */
#include "bridge_net/shared.h"

#include <fmt/format.h>

namespace bridge_net::server {

namespace bw = bridge_wire;
namespace hw = host_wire::bridge;
using Clock = std::chrono::steady_clock;

// Uses new because the constructor is private, where make_shared cannot reach it.
std::shared_ptr<Shared> Shared::with_limits(State state, Saver saver, Limits limits) {
  return std::shared_ptr<Shared>(new Shared(std::move(state), std::move(saver), limits));
}

Shared::Shared(State state, Saver saver, Limits limits)
    : state_(std::move(state)), saver_(std::move(saver)), limits_(limits) {}

// A change that an answer will confirm is saved as Durable whatever mode was passed. An empty
// change reaches the saver only in Idle mode. When the saver is not called, saved keeps its
// initial success and the change counts as saved.
Shared::Settled Shared::settle(SaveMode mode) {
  auto& bridge = state_.bridge;
  Settled settled;
  const bool tasks_changed = bridge.take_tasks_dirty();
  const bool confirming = bridge.change_awaits_disk();
  const auto change = bridge.tasks_change();
  if (saver_ && (!change.empty() || mode == SaveMode::Idle)) {
    settled.saved = saver_(bridge.tasks(), change, confirming ? SaveMode::Durable : mode);
  }
  if (settled.saved) {
    bridge.change_saved();
    bridge.set_unsaved(false);
  } else {
    // What nobody was told of stays, and the next settle saves it again.
    bridge.change_not_saved(*state_.host);
    settled.refused = confirming;
    bridge.set_unsaved(!bridge.tasks_change().empty());
  }
  const bool intents_changed = bridge.take_intents_dirty();
  // Waiters are woken even after a failed save, since the rollback may also have changed what they
  // wait for.
  if (tasks_changed || intents_changed) wake_.notify_all();
  return settled;
}

bool Shared::tick() {
  std::lock_guard lock(mutex_);
  const size_t count = state_.bridge.tick(*state_.host);
  (void)settle(SaveMode::Idle);
  // Reports only what the bridge's own pass changed; a failed save does not show here.
  return count != 0;
}

// The lock sits in an inner scope because tick() takes the same mutex, which is not recursive. A
// failed save yields Retry, so the sender keeps its item.
hw::ForwardOutcome Shared::forward(const std::string& from_host, const hw::OutboxItem& item) {
  hw::ForwardOutcome outcome;
  bool accepted = false;
  {
    std::lock_guard lock(mutex_);
    auto result = state_.bridge.accept_forwarded(*state_.host, from_host, item);
    if (const auto* taken = std::get_if<bridge_core::federation::Accepted>(&result)) {
      state_.bridge.mark_tasks_dirty();
      if (auto settled = settle(); !settled.saved) {
        // Taken back with the failed save: the next attempt is taken anew.
        outcome = hw::outcome::Retry{fmt::format("could not save the task here: {}", settled.saved.error())};
      } else {
        outcome = hw::outcome::Accepted{taken->duplicate};
        accepted = true;
      }
    } else {
      (void)settle();
      outcome = std::get<bridge_core::federation::Refusal>(result).outcome();
    }
  }
  // An accepted task can be typed in before the owner's next tick.
  if (accepted) tick();
  return outcome;
}

std::expected<void, std::string> Shared::forward_ack(const std::string& id) {
  std::lock_guard lock(mutex_);
  state_.bridge.ack_forwarded(id);
  return settle().saved;
}

std::expected<void, std::string> Shared::forward_reject(const std::string& id, const std::string& reason) {
  std::lock_guard lock(mutex_);
  state_.bridge.reject_forwarded(*state_.host, id, reason);
  return settle().saved;
}

void Shared::stop() {
  stopping_ = true;
  {
    // Taken so that a request between its check of the flag and its sleep
    // cannot miss the notification.
    std::lock_guard lock(mutex_);
  }
  wake_.notify_all();
  portals_.interrupt();
}

// May return before the deadline, on a notification or spuriously, so the caller has to check its
// condition again.
void Shared::sleep(std::unique_lock<std::mutex>& lock, Clock::time_point until) {
  if (stopping()) return;
  wake_.wait_until(lock, until);
}

bw::WireResponse no_portals() {
  return bw::error(bw::ErrorCode::Conflict, "browser portals are not available on this host");
}

bw::WireResponse unsaved_refusal(const std::string& error) {
  return bw::error(bw::ErrorCode::Internal,
                   fmt::format("Korvale could not save this change, so it was not made: {}", error));
}

}  // namespace bridge_net::server
