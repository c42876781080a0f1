// The hub of a machine attached to the canvas, for the questions that act
// on one (detaching it, ending its terminal service): the one its slot in
// the machine table holds, none for a machine the table does not know or
// that has no hub yet.
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

std::optional<terminal_hub::TerminalHub> CanvasView::machine_hub(const std::string& machine) const {
  const auto slot = machines_.find(machine);
  if (slot == machines_.end()) return std::nullopt;
  return slot->second.hub;
}

}  // namespace korvale_desktop::canvas
