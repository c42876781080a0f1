// Dropping a note's edits: what the view held of it goes, and the next load
// shows the note's file as it is now.
#include "korvale-desktop/canvas/notes/notes.h"

namespace korvale_desktop::canvas {

void Notes::discard_edits(NodeId id) {
  if (views_.in_place_edit == id) {
    views_.in_place_edit.reset();
    views_.selecting.reset();
  }
  views_.note_edits.erase(id);
  set_unsaved(id, false);
  views_.note_texts.erase(id);
  views_.host_notes.erase(id);
  note_book_.local.erase(id);
  // A read in flight would show what it read before: its answer is dropped.
  note_book_.reads.erase(id);
  load_notes();
  redraw();
}

}  // namespace korvale_desktop::canvas
