// Notes and project files edited and read in place, as the surface's
// pointer and keys reach them (points in canvas units): the edit and the
// file node entered, presses, text selection drags, keys, the clipboard's
// text, the wheel over a note that is read, and saving a note as a file.
//
// Abstract so the surface runs without a canvas view behind it (no test
// double: editing is tested through canvas::ViewPort). The real
// implementation is canvas::ViewPort.
#pragma once

#include <optional>
#include <string>

#include "app_core/canvas/geometry.h"
#include "model/node.h"
#include "platform/gui/keystroke.h"
#include "platform/gui/platform.h"

namespace korvale_desktop::canvas::surface {

// What a key press in a note or project file edited in place asked of the
// window: whether it was taken, text for the clipboard, a paste of the
// clipboard's text, and whether editing ended.
struct EditKeyOutcome {
  bool handled = false;
  std::optional<std::string> clipboard;
  bool paste = false;
  bool left = false;
};

class EditPort {
 public:
  virtual ~EditPort() = default;

  // The note or project file edited in place, and the file node entered.
  virtual std::optional<model::NodeId> editing() = 0;
  virtual std::optional<model::NodeId> entered_file() = 0;
  // A left press with the select tool on a node's body (none: elsewhere on
  // the canvas): ends an edit under way, saving it, unless the press goes
  // on with it; file nodes take the press, a note begins editing there.
  virtual void press_node(std::optional<model::NodeId> node, int clicks, bool shift, app_core::Point point) = 0;
  // A text selection drag in the edit: under way, a move, its release.
  virtual bool selecting_text() = 0;
  virtual void drag_text(app_core::Point point) = 0;
  virtual void release_text() = 0;
  // A key press while editing.
  virtual EditKeyOutcome edit_key(const gui::Keystroke& key) = 0;
  // Enter on the one selected note, project file or file tree: true when
  // editing began; a file tree, and a project file that cannot be edited,
  // become the entered file instead.
  virtual bool enter_edit(model::NodeId node) = 0;
  // Ends editing, saving the text.
  virtual void leave_edit() = 0;
  // The clipboard's text into the edit.
  virtual void edit_paste(const std::string& text) = 0;
  // The wheel at a window point (dy in pixels, positive upwards) over the
  // entered file tree or project file, the note edited in place, or a note
  // that is read; whether the node took it.
  virtual bool scroll_read(app_core::Point at, float dy) = 0;
  // "Save note as file…" through the system's save dialog; the outcome is
  // the canvas notice.
  virtual void save_note_as(model::NodeId id, gui::Platform& platform) = 0;
};

}  // namespace korvale_desktop::canvas::surface
