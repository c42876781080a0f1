// A note's look (tint, text colour, mono, text size) from its own style
// and the user's note defaults, and the reading position the note painter
// and the wheel keep for each note.
//
//   const NoteLook look = note_look::of(node, defaults);
//   float px = note_font_size(look.text_size) * zoom;
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "model/node.h"

namespace korvale_desktop::canvas::node_views {

struct NoteLook {
  std::optional<uint32_t> tint;        // 0xRRGGBBAA
  std::optional<uint32_t> text_color;  // none: the palette's text
  bool mono = false;
  model::node::NoteTextSize text_size = model::node::NoteTextSize::Medium;
  friend bool operator==(const NoteLook&, const NoteLook&) = default;
};

// Pixels at zoom 1: 11, 12.5, 15, 18.
float note_font_size(model::node::NoteTextSize size);
// The reading view's row height at a zoom: the font size (at least 8)
// times 1.45 for mono, 1.4 otherwise, in whole pixels.
float note_row_height(const NoteLook& look, float zoom);

// One note's reading position, shared between the view (which keeps it per
// node), the painter and the wheel; UI thread only. A new note follows its
// end: every paint scrolls to the last row until the wheel moves it away.
struct NoteRead {
  size_t offset = 0;    // wrapped rows scrolled past at the top
  size_t total = 0;     // wrapped rows of the whole text at the last paint
  size_t visible = 0;   // rows that fit at the last paint
  size_t first = 0;     // the text line shown at the top at the last paint
  float remainder = 0;  // wheel pixels not yet a whole row
  bool at_end = true;
  // The text line to show at the top at the next paint, which places the
  // offset by it: the line the editor showed at the top when editing ended.
  std::optional<size_t> top_line;
  // The text line the reader last saw at the top (the first in the far
  // view of first lines), where an edit begun next opens; none since one
  // began.
  std::optional<size_t> seen_top;
};

// Moves the offset by the wheel's vertical pixels (positive: up, towards
// the text's start) in whole rows of `row_height` (screen pixels), keeping
// the rest for the next step, also while the note follows its end; the
// note follows its end again once the offset reaches the last row. False
// when the whole text fits, so the wheel is not the note's.
bool scroll_read(NoteRead& read, float dy, float row_height);

}  // namespace korvale_desktop::canvas::node_views

namespace korvale_desktop::canvas::note_look {

// The user's note defaults; an absent or unparsable colour counts as none.
struct NoteDefaults {
  std::optional<std::string> background;
  std::optional<std::string> text_color;
  bool mono = false;
  std::optional<model::node::NoteTextSize> text_size;
};

node_views::NoteLook of(const model::StoredNode& node, const NoteDefaults& defaults);

}  // namespace korvale_desktop::canvas::note_look
