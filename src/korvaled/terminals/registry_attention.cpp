// The registry's attention passes: the tick over every terminal, the
// snapshot desktops get when they subscribe, and agents' hook events.
#include "korvaled/terminals/registry.h"
#include "platform/sys/time.h"

namespace korvaled::terminals {

void Registry::attention_tick() {
  // Terminals made during the pass wait for the next one; the work of each
  // runs with no registry lock held.
  std::vector<std::shared_ptr<Terminal>> all;
  {
    std::lock_guard lock(terminals_mutex_);
    all.reserve(terminals_.size());
    for (const auto& [id, shared] : terminals_) all.push_back(shared);
  }
  for (const auto& shared : all) shared->attention_tick(sys::now_ms());
}

std::vector<host_wire::attention::AttentionUpdate> Registry::attention_snapshot() {
  std::vector<host_wire::attention::AttentionUpdate> out;
  std::lock_guard lock(terminals_mutex_);
  out.reserve(terminals_.size());
  for (const auto& [id, shared] : terminals_) {
    out.push_back({shared->peer_id(), host_wire::attention::event::StatusChanged{shared->told_status()}});
  }
  return out;
}

void Registry::observe_hook(std::string_view peer_id, std::string_view kind, std::string_view payload) {
  const auto id = find_running(peer_id);
  if (!id) return;
  auto found = get(*id);
  if (!found) return;
  const ::attention::Observation hook = ::attention::observe::Hook{kind, payload};
  (*found)->attend(std::span(&hook, 1));
}

}  // namespace korvaled::terminals
