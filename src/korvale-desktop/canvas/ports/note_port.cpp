/*
 * Hands the saving of a note to the view's notes and lends them the platform's new-path prompt,
 * whose answer comes back through a callback. The prompt holds the platform by reference, so the
 * platform must still exist whenever the notes call it.
 */
#include "korvale-desktop/canvas/ports/view_port.h"

namespace korvale_desktop::canvas {

void ViewPort::save_note_as(model::NodeId id, gui::Platform& platform) {
  view_->notes().save_note_as(id, [&platform](const std::filesystem::path& folder, const std::string& suggested,
                                      std::function<void(std::optional<std::filesystem::path>)> done) {
    platform.prompt_for_new_path(folder, suggested, std::move(done));
  });
}

}  // namespace korvale_desktop::canvas
