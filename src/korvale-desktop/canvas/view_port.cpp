#include "korvale-desktop/canvas/view_port.h"

namespace korvale_desktop::canvas {

std::optional<canvas_surface::Confirmation> ViewPort::pending() {
  const auto& asked = view_->pending();
  if (!asked) return std::nullopt;
  return canvas_surface::Confirmation{asked->title, asked->detail, asked->accept_label, true};
}

}  // namespace korvale_desktop::canvas
