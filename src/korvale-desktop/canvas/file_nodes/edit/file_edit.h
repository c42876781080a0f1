// The editable copy of one note or project file while it is edited in
// place: the text area coupled with the copy of the file last read or
// saved, so the canvas knows whether there are unsaved edits, whether the
// file changed underneath them, and which line ends to write back.
//
//   FileEdit edit(files::TextFile{"a\r\nb", rev});  // edited as "a\nb"
//   edit.area.insert("!"); edit.recompute();         // dirty
//   edit.saving = true; write(edit.content());       // "a\r\nb!"-style CR LF
//   edit.saved(edit.area.text, new_rev);
#pragma once

#include <string>
#include <string_view>

#include "files/project.h"
#include "ui_kit/text_area.h"

namespace korvale_desktop::canvas::file_nodes {

struct FileEdit {
  ui_kit::text_area::TextArea area;  // never holds a CR
  std::string revision;              // of the disk copy; compared only
  std::string disk;                  // the disk copy, normalised
  bool crlf = false;                 // the disk copy had a CR LF pair
  bool final_line_end = false;       // the disk copy ended with a line end
  bool dirty = false;                // area differs from disk
  bool saving = false;               // a save is in flight
  bool stale = false;                // a newer disk copy came while dirty

  // Caret at the start, nothing to undo.
  explicit FileEdit(const files::TextFile& file);

  // A fresh copy was read: taken into a clean edit (caret kept at its line
  // and column); a dirty edit only becomes stale. Ignored while saving or
  // when the revision is the edit's own.
  void take_disk(const files::TextFile& file);
  // The save in flight finished with `text` (editor form) at `revision`;
  // text typed meanwhile stays dirty.
  void saved(std::string text, std::string revision);
  // The text to write: CR LF after every line when the file had them, and
  // a line end after the last one when the file had one there (typing on
  // the empty line after it must not take it away).
  std::string content() const;
  // After any change of the area.
  void recompute() { dirty = area.text != disk; }
};

}  // namespace korvale_desktop::canvas::file_nodes
