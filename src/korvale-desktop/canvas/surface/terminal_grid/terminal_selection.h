// Selecting a terminal's text with the pointer: what a press selects by its
// click count, and a selection gesture applied to the screen model at a
// cell of the grid the canvas shows.
//
//   auto v = view->lock();
//   select_at(v->model, press_mode(event.click_count), cell_at(geometry, zoom, cell_width, point));
#pragma once

#include <cstdint>
#include <string_view>

#include "korvale-desktop/canvas/surface/terminal_grid/terminal_geometry.h"
#include "term/terminal_model.h"

namespace korvale_desktop::canvas::surface {

enum class SelectMode : std::uint8_t {
  Cell = 0,  // from the pointed half of a cell
  Word = 1,
  Line = 2,
  Extend = 255,  // moves the end of the current selection
};

// A press selects cells, a double click a word, a triple click (or more)
// whole lines.
SelectMode press_mode(int click_count);

// Applies the gesture at `cell` of the shown grid; the caller holds the
// model's lock. The column is clamped to the model's own width (the node
// may be resized before its terminal is), and the line counts the lines
// scrolled back, so the selection stays on its text while output scrolls.
// Extend without a selection changes nothing.
void select_at(term::TerminalModel& model, SelectMode mode, GridCell cell);

// Shown after a plain press on a link in a terminal.
inline constexpr std::string_view kLinkHint = "Ctrl+click opens the link";

}  // namespace korvale_desktop::canvas::surface
