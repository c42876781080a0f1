// The geometry of a note or project file edited in place, free of any view:
// how many rows a node shows, the text scale of a note, the wrapped rows of
// a note's text, and where an x position lands in a row. Text is drawn in
// the monospace font, so a row's positions are whole cells: `cell` is one
// cell's width at the base size 12 in canvas units, and a tab counts as four
// cells everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvale-desktop/canvas/file_nodes/edit/note_edit.h"
#include "model/node_kinds.h"

namespace korvale_desktop::canvas::edit {

// Where the edited text sits inside its node, in canvas units at scale 1.
struct TextBox {
  float left = 0;    // the text's left edge from the node's left
  float top = 0;     // the first row's top edge from the node's top
  float chrome = 0;  // the node's height that is not rows
};
inline constexpr TextBox kNoteBox{12, 40, 44};
inline constexpr TextBox kFileBox{54, 62, 66};
inline constexpr float kRowHeight = 20;
inline constexpr float kBaseFont = 12;
// What the text's sides leave out of a node's width before wrapping: a
// note's margins, a project file's gutter and margins.
inline constexpr float kNoteWrapInset = 22;
inline constexpr float kFileWrapInset = 64;
inline constexpr std::size_t kTabColumns = 4;

// 0.88, 1.0, 1.2 or 1.44; medium when the note has no size.
float text_scale(std::optional<model::node::NoteTextSize> size);
// The rows a node of this height shows before the at-least-one rule
// (negative heights give 0), and after it.
long raw_rows(float height, const TextBox& box, float scale);
std::uint32_t visible_rows(float height, const TextBox& box, float scale);
// How far PageUp and PageDown move: 1 below three rows, else one less than
// the rows shown.
long page_size(long raw_rows);

// The text with each tab as four spaces.
std::string expand_tabs(std::string_view text);
// Cells from the start of `row` to byte `bytes` of it (tabs four, any
// other character one).
std::size_t cells_to(std::string_view row, std::size_t bytes);
// The byte index in `expanded` (tab-free) of the character boundary
// closest to x (cells of `cell` width); 0 for x at or left of 0.
std::size_t closest_index(std::string_view expanded, float x, float cell);
// Byte offset in `row` of a byte index into its expanded text: a tab
// covers four positions and one two or more positions in lands after it;
// past the end gives the end.
std::size_t unexpand(std::string_view row, std::size_t expanded_index);

// The text cut into rows no wider than `width` (in cells of `cell`):
// breaks after runs of spaces, inside a word only when it does not fit
// alone; every line's last row `ends_line`. Empty text gives one row.
std::vector<file_nodes::NoteRow> wrap_rows(std::string_view text, float width, float cell);
// The row that holds the caret: one exactly at a soft-wrap boundary
// belongs to the next row, one at a line end to its own row.
std::size_t row_of(const std::vector<file_nodes::NoteRow>& rows, std::uint64_t caret);

// Where the caret lands `by` rows above (negative) or below its own, as
// close to `goal_x` (canvas units at scale 1) as that row allows: above
// the first row the text's start, below the last its end. The end of a
// soft-wrapped row is the next row's start, so the caret stops before it.
std::uint64_t row_move(std::string_view text, const std::vector<file_nodes::NoteRow>& rows, std::uint64_t caret,
                       long by, float goal_x, float cell);
// The caret's x in its row, canvas units at scale 1.
float caret_x(std::string_view text, const std::vector<file_nodes::NoteRow>& rows, std::uint64_t caret, float cell);

// The first visible row after making `row` visible among `visible` rows.
std::uint32_t keep_in_view(std::uint32_t scroll, std::size_t row, std::uint32_t visible);

// The byte offset in `row` of a display column, over the first `len` bytes
// (a tab shows as four blanks, every other character as many columns as it
// has bytes). Without `end_ok` the answer stays on a character: an answer
// of `len` becomes the start of the character before it.
std::size_t row_offset(std::string_view row, std::size_t len, bool end_ok, std::size_t column);

}  // namespace korvale_desktop::canvas::edit
