// The hub of a machine attached to the canvas, for the questions that act
// on one (detaching it, ending its terminal service). Filled by the
// git-sync work (machine slots): attached machines have no hubs of their own
// in this build, so every machine counts as unreachable.
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

std::optional<terminal_hub::TerminalHub> CanvasView::machine_hub(const std::string& /*machine*/) const {
  return std::nullopt;
}

}  // namespace korvale_desktop::canvas
