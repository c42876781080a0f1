// The canvas's own name as the view shows it: the sidebar's, given when the
// canvas opens and again when the user renames the canvas there.
#include <utility>

#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

void CanvasView::set_name(std::string name) {
  if (name == name_) return;
  name_ = std::move(name);
  name_.shrink_to_fit();
  redraw();
}

}  // namespace korvale_desktop::canvas
