// The in-place edit of one note: its edit buffer and the note's text
// wrapped to the node's width. An entry outlives the editing and is
// reused the next time the note is edited.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvale-desktop/canvas/file_nodes/edit/file_edit.h"

namespace korvale_desktop::canvas::file_nodes {

// One wrapped row: byte offsets into the text; `ends_line` when the row
// ends a line of the text (rather than being cut by the width).
struct NoteRow {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool ends_line = false;
  friend bool operator==(const NoteRow&, const NoteRow&) = default;
};

struct NoteEdit {
  FileEdit edit;
  // The text area's version and the wrap width the rows were made for.
  std::optional<std::pair<std::uint64_t, float>> wrapped_for;
  std::vector<NoteRow> rows;
  std::optional<float> goal_x;  // kept while the caret moves over rows
  std::uint32_t scroll = 0;     // first visible row
  float wheel_rest = 0;         // wheel pixels not yet a whole row
  bool reveal = false;          // the next wrap brings the caret into view

  explicit NoteEdit(FileEdit e) : edit(std::move(e)) {}
};

}  // namespace korvale_desktop::canvas::file_nodes
