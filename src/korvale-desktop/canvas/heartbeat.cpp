// The canvas view's periodic work: the 500 ms heartbeat, in its fixed
// order, and the 15 s redraw that keeps clock-dependent texts current.
// Every step is short and starts background work at most; none stops the
// later ones.
#include <algorithm>

#include <fmt/format.h>

#include "korvale-desktop/agent_accounts/accounts.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {
namespace {

// How long a rotated agent waits before its pool moves on again.
constexpr std::chrono::seconds kRotateAgain{60};

}  // namespace

std::chrono::milliseconds CanvasView::tick(Clock::time_point now) {
  if (!impl_->next_heartbeat) {
    impl_->next_heartbeat = now + kHeartbeat;
    impl_->next_redraw = now + kRedrawEvery;
  }
  settle_programs(now);
  settle_recheck(now);
  host_copy_->settle();  // finished passes of the host's copy
  drain_background();  // results of file and note jobs without a foreground executor
  if (now >= *impl_->next_heartbeat) {
    heartbeat(now);
    impl_->next_heartbeat = now + kHeartbeat;
  }
  const bool bell_over = bell_redraw_ && now >= *bell_redraw_;
  if (bell_over) bell_redraw_.reset();
  if (now >= *impl_->next_redraw || bell_over) {
    if (deps_.redraw) deps_.redraw();
    if (now >= *impl_->next_redraw) impl_->next_redraw = now + kRedrawEvery;
  }
  auto next = std::min(*impl_->next_heartbeat, *impl_->next_redraw);
  if (bell_redraw_) next = std::min(next, *bell_redraw_);
  return std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration::zero()));
}

void CanvasView::heartbeat(Clock::time_point now) {
  store_camera();  // once per tick at most, after the camera moved
  host_copy_->tick(now);
  machines_->git_tick(now);
  programs_tick(now);
  rotate_keys(now);
  away_tick(now);
  files_->load_files();
  notes_->notes_tick();
}

// ---- usage-limit key rotation

void CanvasView::rotate_keys(Clock::time_point now) {
  std::vector<NodeId> candidates;
  for (const auto& task : deps_.hub.queued(canvas_key_)) {
    if (task.held) candidates.push_back(NodeId{task.recipient});
  }
  std::ranges::sort(candidates);
  candidates.erase(std::ranges::unique(candidates).begin(), candidates.end());
  // A node no longer held back starts afresh the next time.
  std::erase_if(rotations_, [&](const auto& kv) { return !std::ranges::binary_search(candidates, kv.first); });

  for (const NodeId id : candidates) {
    const std::string peer = peer_id(id);
    if (!agent_accounts::rotates_on_limit(peer) || !running(id)) continue;
    const auto in_use = agent_accounts::key_in_use(peer);
    if (!in_use) continue;
    const auto record = rotations_.find(id);
    if (record != rotations_.end()) {
      if (record->second.attempts + 1 >= in_use->keys) continue;
      if (now < record->second.last || now - record->second.last < kRotateAgain) continue;
    }
    const auto index = agent_accounts::key_index(peer);
    if (!index) continue;
    Restart::Key put_back{.index = *index};
    if (record != rotations_.end()) put_back.rotation = std::pair{record->second.attempts, record->second.last};
    const auto next = agent_accounts::next_key(peer);
    if (!next) continue;  // the pool is used up
    const auto [k, keys] = *next;
    Rotation& written = rotations_[id];
    written = Rotation{.attempts = written.attempts + 1, .last = now};
    const auto* node = document().find_node(id);
    if (!node) continue;
    const std::string title = node->title;
    std::deque<uint32_t> remaining;
    for (uint32_t step = 1; step < keys; ++step) remaining.push_back((k - 1 + step) % keys);
    Restart restart = Restart::on_key(
        title, k, keys, fmt::format("{} reached a usage limit; restarted on key {} of {}", title, k, keys),
        std::move(remaining));
    restart.put_back = std::move(put_back);
    restart_as(id, std::move(restart));
  }
}

void CanvasView::put_back_key(NodeId id, const Restart::Key& key) {
  agent_accounts::restore_key(peer_id(id), key.index);
  if (key.rotation) {
    rotations_[id] = Rotation{.attempts = key.rotation->first, .last = key.rotation->second};
  } else {
    rotations_.erase(id);
  }
}

}  // namespace korvale_desktop::canvas
