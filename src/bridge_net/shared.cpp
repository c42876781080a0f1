#include "bridge_net/shared.h"

#include <fmt/format.h>

namespace bridge_net::server {

namespace bw = bridge_wire;
namespace hw = host_wire::bridge;
using Clock = std::chrono::steady_clock;

std::shared_ptr<Shared> Shared::with_limits(State state, Saver saver, Limits limits, SaveWait wait_saved) {
  return std::shared_ptr<Shared>(new Shared(std::move(state), std::move(saver), limits, std::move(wait_saved)));
}

Shared::Shared(State state, Saver saver, Limits limits, SaveWait wait_saved)
    : state_(std::move(state)), saver_(std::move(saver)), wait_saved_(std::move(wait_saved)), limits_(limits) {}

std::expected<void, std::string> Shared::settle() {
  auto& bridge = state_.bridge;
  std::expected<void, std::string> saved;
  const bool tasks_changed = bridge.take_tasks_dirty();
  if (tasks_changed) {
    saved = saver_ ? saver_(bridge.tasks()) : std::expected<void, std::string>();
    saves_.fetch_add(1);
    if (!saved) bridge.mark_tasks_dirty();  // the next settle tries again
    bridge.set_unsaved(!saved);
  }
  const bool intents_changed = bridge.take_intents_dirty();
  if (tasks_changed || intents_changed) wake_.notify_all();
  return saved;
}

bool Shared::tick() {
  std::lock_guard lock(mutex_);
  const size_t count = state_.bridge.tick(*state_.host);
  (void)settle();
  return count != 0;
}

hw::ForwardOutcome Shared::forward(const std::string& from_host, const hw::OutboxItem& item) {
  hw::ForwardOutcome outcome;
  bool accepted = false;
  {
    std::lock_guard lock(mutex_);
    auto result = state_.bridge.accept_forwarded(*state_.host, from_host, item);
    if (const auto* taken = std::get_if<bridge_core::federation::Accepted>(&result)) {
      state_.bridge.mark_tasks_dirty();
      if (auto saved = settle(); !saved) {
        outcome = hw::outcome::Retry{fmt::format("could not save the task here: {}", saved.error())};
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
  return settle();
}

std::expected<void, std::string> Shared::forward_reject(const std::string& id, const std::string& reason) {
  std::lock_guard lock(mutex_);
  state_.bridge.reject_forwarded(*state_.host, id, reason);
  return settle();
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

void Shared::sleep(std::unique_lock<std::mutex>& lock, Clock::time_point until) {
  if (stopping()) return;
  wake_.wait_until(lock, until);
}

bw::WireResponse no_portals() {
  return bw::error(bw::ErrorCode::Conflict, "browser portals are not available on this host");
}

}  // namespace bridge_net::server
