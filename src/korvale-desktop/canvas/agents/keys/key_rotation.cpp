// The keys of an agent's pool: the menu's next key, and the usage-limit key
// rotation (an agent whose tasks the host holds back restarts on the next
// key of its account's pool, at most once a minute and never beyond the
// pool's keys; a restart that did not get its terminal gives the key back).
#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"

namespace korvale_desktop::canvas::agents::keys {
namespace {

// How long a rotated agent waits before its pool moves on again.
constexpr std::chrono::seconds kRotateAgain{60};

}  // namespace

KeyRotation::KeyRotation(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes, restarts::Restarts& restarts)
    : deps_(deps), nodes_(nodes), restarts_(restarts) {}

void KeyRotation::rotate_keys(Clock::time_point now) {
  auto& rotations = rotations_;
  std::vector<NodeId> candidates;
  for (const auto& task : deps_.home_news.queued(deps_.canvas_key)) {
    if (task.held && !task.carried) candidates.push_back(NodeId{task.recipient});
  }
  std::ranges::sort(candidates);
  candidates.erase(std::ranges::unique(candidates).begin(), candidates.end());
  // A node no longer held back starts afresh the next time.
  std::erase_if(rotations, [&](const auto& kv) { return !std::ranges::binary_search(candidates, kv.first); });

  crew::accounts::Accounts* store = nodes_.accounts();
  if (!store) return;
  for (const NodeId id : candidates) {
    const std::string peer = nodes_.peer_id(id);
    if (!store->rotates_on_limit(peer) || !nodes_.running(id)) continue;
    const auto in_use = store->key_in_use(peer);
    if (!in_use) continue;
    const auto record = rotations.find(id);
    if (record != rotations.end()) {
      if (record->second.attempts + 1 >= in_use->keys) continue;
      if (now < record->second.last || now - record->second.last < kRotateAgain) continue;
    }
    const auto index = store->key_index(peer);
    if (!index) continue;
    restarts::Restart::Key put_back{.index = *index};
    if (record != rotations.end()) put_back.rotation = std::pair{record->second.attempts, record->second.last};
    const auto next = store->next_key(peer);
    if (!next) continue;  // the pool is used up
    const auto [k, keys] = *next;
    Rotation& written = rotations[id];
    written = Rotation{.attempts = written.attempts + 1, .last = now};
    const auto* node = document().find_node(id);
    if (!node) continue;
    const std::string title = node->title;
    std::deque<uint32_t> remaining;
    for (uint32_t step = 1; step < keys; ++step) remaining.push_back((k - 1 + step) % keys);
    restarts::Restart restart = restarts::Restart::on_key(
        title, k, keys, fmt::format("{} reached a usage limit; restarted on key {} of {}", title, k, keys),
        std::move(remaining));
    restart.put_back = std::move(put_back);
    restarts_.restart_as(id, std::move(restart));
  }
}

void KeyRotation::put_back_key(NodeId id, const restarts::Restart::Key& key) {
  if (auto* store = nodes_.accounts()) store->restore_key(nodes_.peer_id(id), key.index);
  if (key.rotation) {
    rotations_[id] = Rotation{.attempts = key.rotation->first, .last = key.rotation->second};
  } else {
    rotations_.erase(id);
  }
}

void KeyRotation::next_key(NodeId id) {
  const auto* node = document().find_node(id);
  if (!node || node->kind != model::NodeKind::Terminal) return;
  const std::string peer = nodes_.peer_id(id);
  crew::accounts::Accounts* store = nodes_.accounts();
  if (!store || !store->key_index(peer)) return;
  const auto next = store->next_key(peer);
  if (!next) return;
  const auto [k, keys] = *next;
  // The other keys, in the pool's order after the new one.
  std::deque<uint32_t> remaining;
  for (uint32_t step = 1; step < keys; ++step) remaining.push_back((k - 1 + step) % keys);
  const std::string title = node->title;
  restarts_.restart_as(
      id, restarts::Restart::on_key(title, k, keys, fmt::format("{} restarted on key {} of {}", title, k, keys),
                                    std::move(remaining)));
}

}  // namespace korvale_desktop::canvas::agents::keys
