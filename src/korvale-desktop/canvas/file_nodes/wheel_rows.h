// The wheel's pixels turned into whole rows of a text that scrolls by
// rows, with what is left over kept for the next turn: a notch shorter
// than a row still counts, so the wheel moves a note or a file as far on
// the screen at every zoom, however tall its rows are drawn.
//
//   float rest = 0;  // kept with the text's first row
//   first += wheel_rows(rest, event_dy, row_height_on_screen);
#pragma once

#include <cmath>

namespace korvale_desktop::canvas::file_nodes {

// The rows to move for `dy` wheel pixels (positive: up, towards the
// text's start, which gives negative rows) over rows `row` pixels tall on
// the screen; `rest` carries the pixels not yet a row between turns.
inline long wheel_rows(float& rest, float dy, float row) {
  if (!(row > 0) || !std::isfinite(row) || !std::isfinite(dy)) return 0;
  if (!std::isfinite(rest)) rest = 0;
  rest -= dy;
  const float rows = std::trunc(rest / row);
  rest -= rows * row;
  return static_cast<long>(rows);
}

}  // namespace korvale_desktop::canvas::file_nodes
