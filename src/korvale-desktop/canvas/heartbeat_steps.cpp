// Heartbeat steps that other work of this feature fills: until then each
// does nothing, so the heartbeat already runs them in their place.
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

// Filled by the host-copy work: keeps the host's copy of the canvas in step.
void CanvasView::sync_tick(Clock::time_point) {}

// Filled by the git-sync work: ticks the canvas's git sync between machines.
void CanvasView::git_tick(Clock::time_point) {}

// Filled by the cues work: follows the user's absence for the away banner.
void CanvasView::away_tick(Clock::time_point) {}

}  // namespace korvale_desktop::canvas
