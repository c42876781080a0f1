// The canvas's side of the terminal screens shared with the hub's reader
// threads: after every refresh pass the one-shot facts a screen holds are
// taken out of it, each screen locked once and no hub asked meanwhile.
#include <utility>

#include "attention/lines.h"
#include "korvale-desktop/canvas/agents/screens/screens.h"
#include "term/snapshot.h"

namespace korvale_desktop::canvas::agents::screens {
namespace {

// How long a bell's flash shows on its node; one redraw after it ends.
constexpr std::chrono::milliseconds kBellFlash{1500};

}  // namespace

Screens::Screens(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes,
                 const std::set<NodeId>& terminal_nodes, const std::optional<NodeId>& focused)
    : deps_(deps), nodes_(nodes), terminal_nodes_(terminal_nodes), focused_(focused) {}

Screens::~Screens() = default;

void Screens::harvest(Clock::time_point now) {
  const std::set<NodeId> nodes = terminal_nodes_;  // ascending ids
  std::erase_if(snapshots_, [&](const auto& kv) { return !nodes.contains(kv.first); });
  std::erase_if(bell_flashes_, [&](const auto& kv) { return !nodes.contains(kv.first); });
  for (const NodeId id : nodes) {
    auto view = nodes_.terminal(id);
    if (!view) continue;
    std::optional<std::string> clipboard;
    {
      auto v = (*view)->lock();
      if (auto stamp = std::exchange(v->answered_input, std::nullopt)) key_stamps_.push_back(*stamp);
      // Only the terminal that has the keyboard may set the clipboard; a
      // request of another is dropped, not kept for a later focus.
      clipboard = std::exchange(v->clipboard, std::nullopt);
      if (focused_ != id) clipboard.reset();
      if (auto bell = std::exchange(v->bell_at, std::nullopt)) {
        bell_flashes_[id] = *bell;
        bell_redraw_ = std::max(bell_redraw_.value_or(now), now + kBellFlash);
      }
      // A screen out of view stays changed: the first render that shows
      // it takes its snapshot.
      if (v->dirty && node_visible(id)) (void)snapshot_of(id, *v);
    }
    if (clipboard && deps_.clipboard) deps_.clipboard(std::move(*clipboard));
  }
  nodes_.redraw();
}

void Screens::snapshot_visible() {
  const std::set<NodeId> nodes = terminal_nodes_;
  for (const NodeId id : nodes) {
    if (!node_visible(id)) continue;
    auto view = nodes_.terminal(id);
    if (!view) continue;
    auto v = (*view)->lock();
    if (v->dirty) (void)snapshot_of(id, *v);
  }
}

std::shared_ptr<const term::snapshot::Snapshot> Screens::snapshot_of(NodeId id,
                                                                     machines::terminal_hub::TermView& screen) {
  auto& shot = snapshots_[id];
  if (screen.dirty || !shot) {
    auto fresh = std::make_shared<term::snapshot::Snapshot>();
    screen.model.snapshot(*fresh);
    screen.dirty = false;
    shot = std::move(fresh);  // a paint that holds the old one keeps it
    // What this paint shows, for the questions' stand (approvals).
    machines::terminal_hub::TermView::Painted painted{screen.applied_through, Clock::now(), {}};
    const std::string text = screen.model.screen_text();
    for (const auto row : ::attention::lines(text)) painted.rows.emplace_back(row);
    screen.painted = std::move(painted);
  }
  return shot;
}

bool Screens::node_visible(NodeId id) const {
  const auto* node = nodes_.document().find_node(id);
  if (!node) return false;
  const auto& c = deps_.controller;
  const float left = c.camera.x, top = c.camera.y;
  const float right = left + c.viewport_size.width / c.camera.zoom;
  const float bottom = top + c.viewport_size.height / c.camera.zoom;
  const app_core::Rect r = c.preview_rect(id, {node->x, node->y, node->width, node->height});
  return r.x < right && r.x + r.width > left && r.y < bottom && r.y + r.height > top;
}

std::optional<Clock::time_point> Screens::bell_flash(NodeId id) const {
  auto it = bell_flashes_.find(id);
  if (it == bell_flashes_.end()) return std::nullopt;
  return it->second;
}

std::vector<Clock::time_point> Screens::take_key_stamps() { return std::exchange(key_stamps_, {}); }

bool Screens::bell_over(Clock::time_point now) {
  if (!bell_redraw_ || now < *bell_redraw_) return false;
  bell_redraw_.reset();
  return true;
}

}  // namespace korvale_desktop::canvas::agents::screens
