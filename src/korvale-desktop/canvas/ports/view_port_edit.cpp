/*
 * Passes a keystroke to the notes' text editing and repacks the outcome in the surface's own
 * struct.
 */
#include "korvale-desktop/canvas/ports/view_port.h"

namespace korvale_desktop::canvas {

surface::EditKeyOutcome ViewPort::edit_key(const gui::Keystroke& key) {
  auto done = view_->notes().text_key(key);
  return {done.handled, std::move(done.clipboard), done.paste, done.left};
}

}  // namespace korvale_desktop::canvas
