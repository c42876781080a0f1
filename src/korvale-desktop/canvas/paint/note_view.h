// The painter of note nodes: the note's tint, then at full detail its
// in-place editor, its text for reading (wrapped lines, headings, scrolled
// by rows with hints at the edges) or the placeholder of an empty note.
// The reading position is written back into the note's NoteRead cell.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/paint/frame/note_look.h"
#include "korvale-desktop/canvas/paint/node_view.h"
#include "platform/gui/text_system.h"

namespace korvale_desktop::canvas::node_views {

class NoteView final : public NodeView {
 public:
  uint8_t min_lod() const override { return 1; }
  void paint_body(const NodePaint& p, gui::Window& window) const override;
};

// The caret's box on the row, for the input method; none when it is not
// on this row.
std::optional<gui::Bounds> caret_box(const CaretState& state, const RowDescription& row, gui::Window& window);

}  // namespace korvale_desktop::canvas::node_views

namespace korvale_desktop::canvas::note_view {

// One line of a note for reading: a line starting with "#" is a heading,
// shown without its leading "#"s and the blanks after them.
struct ReadLine {
  std::string_view text;
  bool heading = false;
  friend bool operator==(const ReadLine&, const ReadLine&) = default;
};
std::vector<ReadLine> read_lines(std::string_view text);

// The lines wrapped as the reading view wraps them: in the look's face at
// `size` pixels (headings in its semibold) inside `width`, rows `row` high.
std::vector<gui::WrappedLine> wrap_lines(const std::vector<ReadLine>& lines, const node_views::NoteLook& look,
                                         float size, float width, float row, gui::TextSystem& ts);
// The rows a note `node_width` canvas units wide takes to show all of its
// text at full size, as the reading view draws it.
size_t rows_at_full_size(std::string_view text, const node_views::NoteLook& look, float node_width,
                         gui::TextSystem& ts);

// Which rows a read note shows, from the rows each line wraps into.
struct ReadPlan {
  size_t total = 0;   // rows of the whole text
  size_t offset = 0;  // rows scrolled past
  size_t first = 0;   // the line holding the first row shown
  bool more_above = false;
  bool more_below = false;
  friend bool operator==(const ReadPlan&, const ReadPlan&) = default;
};
// `read` is the note's position (none: follows its end); hints need room
// for two rows.
ReadPlan plan(const std::vector<size_t>& rows_per_line, size_t visible, const node_views::NoteRead* read);
// Takes the read's `top_line` into its offset: that line at the top, or the
// text's end when the lines after it do not fill the note.
void place_at_line(node_views::NoteRead& read, const std::vector<size_t>& rows_per_line, size_t visible);

}  // namespace korvale_desktop::canvas::note_view
