// The visible rows of a text edited in place (a note's wrapped rows or a
// project file's lines), tabs expanded, with the caret, the input method's
// marked text and the selection moved onto those rows.
//
//   auto shown = edit_rows::visible(area, rows, scroll, 12, /*editing=*/true);
//   // shown.lines[i] is row shown.first + i
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/file_nodes/edit/note_edit.h"
#include "korvale-desktop/canvas/paint/frame/caret_paint.h"
#include "ui_kit/text_area.h"

namespace korvale_desktop::canvas::edit_rows {

struct Shown {
  std::vector<std::string> lines;
  node_views::CaretState caret_state;
  std::vector<node_views::SelectionSpan> spans;
  size_t first = 0;  // the index of the first row shown
};

// One row per line of the text, never wrapped.
std::vector<file_nodes::NoteRow> line_rows(std::string_view text);

// `count` rows from `first` (pulled back so at least the last row shows);
// caret, marked text and selection only when `editing`.
Shown visible(const ui_kit::text_area::TextArea& area, const std::vector<file_nodes::NoteRow>& rows, size_t first,
              size_t count, bool editing);

}  // namespace korvale_desktop::canvas::edit_rows
