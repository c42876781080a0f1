// The screen: erasing, inserting, deleting, scrolling and resizing.
#include <algorithm>

#include "term/screen.h"

namespace term {

// Erases, shifts and scrolls cells around the cursor and margins, and refits both grids to a new
// size. Erasing goes to Grid::erase() with column ranges whose end is not included, while line and
// region moves end in scroll_rect(). Cells that open up take blank(), so they show the pen's
// background. Shifts inside a row can cut two-cell characters, so fix_wide_edge() follows them at
// the borders. resize() refits the grids first, because margins, tab stops and cursors depend on
// the new size.
void Screen::erase_in_display(int mode, bool selective) {
  Grid& g = *active_;
  const Cell empty = blank();
  switch (mode) {
    case 0:
      erase_in_line(0, selective);
      for (int r = cursor_.row + 1; r < g.rows(); ++r) g.erase(r, 0, g.cols(), empty, selective);
      break;
    case 1:
      for (int r = 0; r < cursor_.row; ++r) g.erase(r, 0, g.cols(), empty, selective);
      erase_in_line(1, selective);
      break;
    case 2:
      for (int r = 0; r < g.rows(); ++r) g.erase(r, 0, g.cols(), empty, selective);
      break;
    default:
      break;
  }
}

void Screen::erase_in_line(int mode, bool selective) {
  Grid& g = *active_;
  switch (mode) {
    case 0:
      g.erase(cursor_.row, cursor_.col, g.cols(), blank(), selective);
      break;
    case 1:
      g.erase(cursor_.row, 0, cursor_.col + 1, blank(), selective);
      break;
    case 2:
      g.erase(cursor_.row, 0, g.cols(), blank(), selective);
      break;
    default:
      break;
  }
}

// The history belongs to the primary screen, whichever one is shown.
void Screen::clear_history() { primary_.clear_history(); }

void Screen::erase_chars(int n) {
  // A count of 0 acts as 1. From column 75 of 80, a count of 20 erases the 5 cells up to the row's
  // end; side margins play no part.
  n = std::clamp(n, 1, cols() - cursor_.col);
  active_->erase(cursor_.row, cursor_.col, cursor_.col + n, blank(), false);
}

void Screen::insert_chars(int n) {
  if (!inside_side_margins()) return;
  wrap_pending_ = false;
  const int col = cursor_.col;
  n = std::clamp(n, 1, right_ - col + 1);
  Row& r = cursor_row();
  Cell* cells = r.cells.data();
  const Cell empty = blank();
  // With the margin at 79, the cursor at 10 and n at 3, columns 10-76 move to 13-79 and the old
  // 77-79 are lost. Copying from the right end keeps the overlap intact.
  std::copy_backward(cells + col, cells + right_ + 1 - n, cells + right_ + 1);
  std::fill(cells + col, cells + col + n, empty);
  // A two-cell character cut by the cursor or pushed half past the margin
  // goes whole.
  if (cells[right_].flags & cell_flag::kWide) cells[right_] = empty;
  fix_wide_edge(r, col, empty);
  fix_wide_edge(r, col + n, empty);
  fix_wide_edge(r, right_ + 1, empty);
  if (r.used > col) r.used = std::min(cols(), r.used + n);
  // Blanks with a background of their own are visible content, so `used` must cover them.
  if (!is_default_cell(empty)) r.used = std::max(r.used, col + n);
}

void Screen::delete_chars(int n) {
  if (!inside_side_margins()) return;
  wrap_pending_ = false;
  const int col = cursor_.col;
  n = std::clamp(n, 1, right_ - col + 1);
  Row& r = cursor_row();
  Cell* cells = r.cells.data();
  const Cell empty = blank();
  // The cells move left over themselves, so this copy runs forward, and the blanks then open at
  // the margin instead of the cursor.
  std::copy(cells + col + n, cells + right_ + 1, cells + col);
  std::fill(cells + right_ + 1 - n, cells + right_ + 1, empty);
  fix_wide_edge(r, col, empty);
  fix_wide_edge(r, right_ + 1 - n, empty);
  fix_wide_edge(r, right_ + 1, empty);
  if (!is_default_cell(empty)) r.used = std::max(r.used, right_ + 1);
}

void Screen::insert_lines(int n) {
  if (cursor_.row < top_ || cursor_.row > bottom_ || !inside_side_margins()) return;
  // The cursor's row acts as the top margin. With the bottom margin at 10, inserting 2 lines at
  // row 5 moves rows 5-8 to 7-10 and blanks 5 and 6.
  scroll_rect(cursor_.row, bottom_, left_, right_, -n);
  set_cursor(cursor_.row, left_);
}

void Screen::delete_lines(int n) {
  if (cursor_.row < top_ || cursor_.row > bottom_ || !inside_side_margins()) return;
  scroll_rect(cursor_.row, bottom_, left_, right_, n);
  set_cursor(cursor_.row, left_);
}

void Screen::scroll_up(int n) { scroll_region(top_, bottom_, std::max(n, 1)); }

void Screen::scroll_down(int n) { scroll_region(top_, bottom_, -std::max(n, 1)); }

void Screen::scroll_region(int top, int bottom, int n) { scroll_rect(top, bottom, left_, right_, n); }

void Screen::scroll_rect(int top, int bottom, int left, int right, int n) {
  Grid& g = *active_;
  const int height = bottom - top + 1;
  if (height <= 0 || n == 0) return;
  // A count beyond the height blanks the whole region, and the row numbers worked out below stay
  // inside it.
  n = std::clamp(n, -height, height);
  if (left == 0 && right == g.cols() - 1) {
    // Whole rows: the grid moves rows, not cells (and a region at the top
    // of the primary screen hands its lines to the history).
    if (n > 0) {
      g.scroll_up(top, bottom + 1, n, blank());
    } else {
      g.scroll_down(top, bottom + 1, -n, blank());
    }
    return;
  }
  const Cell empty = blank();
  const int width = right - left + 1;
  auto move_row = [&](int dst_row, int src_row) {
    Row& dst = g.row(dst_row);
    const Row& src = g.row(src_row);
    std::copy_n(src.cells.begin() + left, width, dst.cells.begin() + left);
    dst.has_wide = dst.has_wide || src.has_wide;
    // `used` only grows here, since cells outside the margins in the target row still count. The
    // source adds nothing past the right margin.
    dst.used = std::max(dst.used, std::min(src.used, right + 1));
  };
  if (n > 0) {
    // Rows are copied starting at the end they move towards, so that no source row is overwritten
    // before it has been read.
    for (int r = top; r + n <= bottom; ++r) move_row(r, r + n);
  } else {
    for (int r = bottom; r + n >= top; --r) move_row(r, r + n);
  }
  const int first_blank = n > 0 ? bottom - n + 1 : top;
  const int last_blank = n > 0 ? bottom : top - n - 1;
  for (int r = first_blank; r <= last_blank; ++r) g.erase(r, left, right + 1, empty, false);
  // Only the part between the margins moved, so a two-cell character across either border may now
  // have one half from another row.
  for (int r = top; r <= bottom; ++r) {
    Row& row = g.row(r);
    fix_wide_edge(row, left, empty);
    fix_wide_edge(row, right + 1, empty);
    if (right + 1 == g.cols() && (row.cells[static_cast<std::size_t>(right)].flags & cell_flag::kWide))
      row.cells[static_cast<std::size_t>(right)] = empty;
  }
}

void Screen::fill_with_e() {
  Grid& g = *active_;
  side_margins_ = false;
  reset_margins();
  // A fresh cell and not the pen, so the pattern has default colours and no link.
  Cell e;
  e.ch = U'E';
  for (int r = 0; r < g.rows(); ++r) {
    Row& row = g.row(r);
    std::fill(row.cells.begin(), row.cells.end(), e);
    row.used = g.cols();
    row.wrapped = false;
    row.has_wide = false;
  }
  set_cursor(0, 0);
}

void Screen::resize(int rows, int cols) {
  const int old_cols = this->cols();
  // While a wrap is pending the cursor stands on the last character; what
  // matters is where the next one goes, right after it.
  int glyph_width = 1;
  Grid::Point place = cursor_;
  if (wrap_pending_) {
    const Cell& at = cursor_row().cells[static_cast<std::size_t>(cursor_.col)];
    // On the second half of a two-cell character, the first half is followed through the resize,
    // and glyph_width later steps over both.
    if ((at.flags & cell_flag::kWideSpacer) && cursor_.col > 0) {
      --place.col;
      glyph_width = 2;
    }
  }

  Grid::Point now;
  if (alt_active()) {
    now = alt_->resize_plain(rows, cols, place);
    // The cursor is on the other grid, so the primary one has no place to follow.
    primary_.resize_reflow(rows, cols, std::nullopt);
  } else {
    now = primary_.resize_reflow(rows, cols, place);
    if (alt_) alt_->resize_plain(rows, cols, Grid::Point{});
  }
  // From here on the size is what the grid really has, not what was asked for.
  rows = active_->rows();
  cols = active_->cols();

  side_margins_ = false;
  reset_margins();
  // Only columns that are new get default stops.
  reset_tab_stops(std::min(old_cols, cols));
  // Both saved places are brought onto the new screen, whichever buffer is shown.
  for (SavedCursor& s : saved_) {
    s.at.row = std::clamp(s.at.row, 0, rows - 1);
    s.at.col = std::clamp(s.at.col, 0, cols - 1);
  }

  if (!wrap_pending_) {
    set_cursor(now.row, now.col);
    return;
  }
  // For a character at column 79 of 80, next is 80. If the row now has 100 columns, the cursor
  // goes to 80 and no wrap is pending; if it still has 80, the cursor stays at 79 and the wrap
  // stays pending.
  const int next = now.col + glyph_width;
  set_cursor(now.row, std::min(next, cols - 1));
  // Still at the margin: the next character wraps.
  wrap_pending_ = next >= cols && autowrap_;
}

}  // namespace term
