// The canvas's side of the terminal screens shared with the hub's reader
// threads: after every refresh pass the one-shot facts a screen holds are
// taken out of it, each screen locked once and no hub asked meanwhile.
#include <utility>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {
namespace {

// How long a bell's flash shows on its node; one redraw after it ends.
constexpr std::chrono::milliseconds kBellFlash{1500};

}  // namespace

void CanvasView::harvest(Clock::time_point now) {
  const std::set<NodeId> nodes = impl_->terminal_nodes;  // ascending ids
  for (const NodeId id : nodes) {
    auto view = terminal(id);
    if (!view) continue;
    std::optional<std::string> clipboard;
    {
      auto v = (*view)->lock();
      if (auto stamp = std::exchange(v->answered_input, std::nullopt)) key_stamps_.push_back(*stamp);
      // Only the terminal that has the keyboard may set the clipboard; a
      // request of another is dropped, not kept for a later focus.
      clipboard = std::exchange(v->clipboard, std::nullopt);
      if (focused_terminal_ != id) clipboard.reset();
      if (auto bell = std::exchange(v->bell_at, std::nullopt)) {
        bell_flashes_[id] = *bell;
        bell_redraw_ = std::max(bell_redraw_.value_or(now), now + kBellFlash);
      }
    }
    if (clipboard && deps_.clipboard) deps_.clipboard(std::move(*clipboard));
  }
  if (deps_.redraw) deps_.redraw();
}

std::optional<Clock::time_point> CanvasView::bell_flash(NodeId id) const {
  auto it = bell_flashes_.find(id);
  if (it == bell_flashes_.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvale_desktop::canvas
