#include "korvale-desktop/canvas/surface/terminal_grid/terminal_selection.h"

#include <algorithm>

namespace korvale_desktop::canvas::surface {

SelectMode press_mode(int click_count) {
  if (click_count >= 3) return SelectMode::Line;
  if (click_count == 2) return SelectMode::Word;
  return SelectMode::Cell;
}

void select_at(term::TerminalModel& model, SelectMode mode, GridCell cell) {
  const int last = std::max<int>(model.columns(), 1) - 1;
  term::Point at{model.line_at_row(cell.row), std::min<int>(cell.column, last)};
  // Past the model's last column is that column's right half.
  const term::Side side = cell.column > last ? term::Side::right : cell.side;
  switch (mode) {
    case SelectMode::Cell:
      model.start_selection(term::SelectionKind::simple, at, side);
      break;
    case SelectMode::Word:
      model.start_selection(term::SelectionKind::word, at, side);
      break;
    case SelectMode::Line:
      model.start_selection(term::SelectionKind::line, at, side);
      break;
    case SelectMode::Extend:
      // The model keeps no end to move without a selection.
      model.extend_selection(at, side);
      break;
  }
}

}  // namespace korvale_desktop::canvas::surface
