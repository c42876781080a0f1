// The canvas's side of the terminal screens shared with the hub's reader
// threads: after every refresh pass the one-shot facts a screen holds are
// taken out of it, each screen locked once and no hub asked meanwhile.
#include <utility>

#include "korvale-desktop/canvas/agents/agent_state.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"

namespace korvale_desktop::canvas {
namespace {

// How long a bell's flash shows on its node; one redraw after it ends.
constexpr std::chrono::milliseconds kBellFlash{1500};

}  // namespace

void AgentTerminals::harvest(Clock::time_point now) {
  State& s = *state_;
  const std::set<NodeId> nodes = s.terminal_nodes;  // ascending ids
  std::erase_if(s.snapshots, [&](const auto& kv) { return !nodes.contains(kv.first); });
  std::erase_if(s.bell_flashes, [&](const auto& kv) { return !nodes.contains(kv.first); });
  for (const NodeId id : nodes) {
    auto view = terminal(id);
    if (!view) continue;
    std::optional<std::string> clipboard;
    {
      auto v = (*view)->lock();
      if (auto stamp = std::exchange(v->answered_input, std::nullopt)) s.key_stamps.push_back(*stamp);
      // Only the terminal that has the keyboard may set the clipboard; a
      // request of another is dropped, not kept for a later focus.
      clipboard = std::exchange(v->clipboard, std::nullopt);
      if (s.focused != id) clipboard.reset();
      if (auto bell = std::exchange(v->bell_at, std::nullopt)) {
        s.bell_flashes[id] = *bell;
        s.bell_redraw = std::max(s.bell_redraw.value_or(now), now + kBellFlash);
      }
      // A screen out of view stays changed: the first render that shows
      // it takes its snapshot.
      if (v->dirty && node_visible(id)) (void)snapshot_of(id, *v);
    }
    if (clipboard && deps_.clipboard) deps_.clipboard(std::move(*clipboard));
  }
  redraw();
}

void AgentTerminals::snapshot_visible() {
  const std::set<NodeId> nodes = state_->terminal_nodes;
  for (const NodeId id : nodes) {
    if (!node_visible(id)) continue;
    auto view = terminal(id);
    if (!view) continue;
    auto v = (*view)->lock();
    if (v->dirty) (void)snapshot_of(id, *v);
  }
}

std::shared_ptr<const term::snapshot::Snapshot> AgentTerminals::snapshot_of(NodeId id, machines::terminal_hub::TermView& screen) {
  auto& shot = state_->snapshots[id];
  if (screen.dirty || !shot) {
    auto fresh = std::make_shared<term::snapshot::Snapshot>();
    screen.model.snapshot(*fresh);
    screen.dirty = false;
    shot = std::move(fresh);  // a paint that holds the old one keeps it
  }
  return shot;
}

bool AgentTerminals::node_visible(NodeId id) const {
  const auto* node = document().find_node(id);
  if (!node) return false;
  const auto& c = deps_.controller;
  const float left = c.camera.x, top = c.camera.y;
  const float right = left + c.viewport_size.width / c.camera.zoom;
  const float bottom = top + c.viewport_size.height / c.camera.zoom;
  const app_core::Rect r = c.preview_rect(id, {node->x, node->y, node->width, node->height});
  return r.x < right && r.x + r.width > left && r.y < bottom && r.y + r.height > top;
}

std::optional<Clock::time_point> AgentTerminals::bell_flash(NodeId id) const {
  auto it = state_->bell_flashes.find(id);
  if (it == state_->bell_flashes.end()) return std::nullopt;
  return it->second;
}

std::vector<Clock::time_point> AgentTerminals::take_key_stamps() { return std::exchange(state_->key_stamps, {}); }

std::optional<Clock::time_point> AgentTerminals::bell_redraw() const { return state_->bell_redraw; }

bool AgentTerminals::bell_over(Clock::time_point now) {
  if (!state_->bell_redraw || now < *state_->bell_redraw) return false;
  state_->bell_redraw.reset();
  return true;
}

}  // namespace korvale_desktop::canvas
