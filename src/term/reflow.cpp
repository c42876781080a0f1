// Resizing a grid: rows only, with rewrapping, or plainly cut and padded.
#include <algorithm>
#include <utility>

#include "term/grid.h"

namespace term {
namespace {

// A wrapped row counts even when its cells are all blank, because the next row continues its text
// and the pair must not be separated.
bool shows_something(const Row& r) {
  if (r.wrapped) return true;
  return std::any_of(r.cells.begin(), r.cells.end(), [](const Cell& c) { return !is_empty_cell(c); });
}

// Finds where the text of a row ends. Cells at or past `used` are ignored, then trailing empty
// cells are stripped: a row with `used` 10 that holds "ab" and eight blanks gives 2, and a blank
// row gives 0.
std::size_t content_end(const Row& r) {
  std::size_t n = std::min(r.cells.size(), static_cast<std::size_t>(std::max(r.used, 0)));
  while (n > 0 && is_empty_cell(r.cells[n - 1])) --n;
  return n;
}

// The largest std::size_t, so it equals no index into a list of rows and no offset into a line.
constexpr std::size_t kNoCursor = static_cast<std::size_t>(-1);

// Lays out one logical line (cells of rows joined by soft wraps) in rows of
// `cols` cells. `cursor` is an offset into `cells` (at most its size).
class Rewrapper {
 public:
  Rewrapper(int cols, std::vector<Row>& out) : cols_(cols), out_(out) {}

  // `cursor` is kNoCursor when the line does not hold the cursor.
  std::optional<Grid::Point> place(const std::vector<Cell>& cells, std::size_t cursor) {
    // The row under construction is not in `out_` yet, so `out_.size()` is its index. Both places
    // below that set `at` rely on this. An empty line still ends in one blank row, which keeps
    // blank lines between paragraphs.
    std::optional<Grid::Point> at;
    start_row();
    std::size_t i = 0;
    while (i < cells.size()) {
      Cell c = cells[i];
      if (c.flags & cell_flag::kWideSpacer) {  // a right half without its left half
        ++i;
        continue;
      }
      const bool has_spacer = i + 1 < cells.size() && (cells[i + 1].flags & cell_flag::kWideSpacer);
      int width = (c.flags & cell_flag::kWide) ? 2 : 1;
      // A grid of one column can't hold both halves, so the character is kept as a narrow cell.
      if (width == 2 && cols_ < 2) {
        c.flags &= static_cast<std::uint16_t>(~cell_flag::kWide);
        width = 1;
      }
      // A wide character is never split over two rows. With 3 columns and "ab" placed, it needs
      // columns 2 and 3, so column 2 gets a filler cell and the character starts the next row. The
      // filler's flag lets a later resize remove it from the text again.
      if (col_ + width > cols_) {
        if (width == 2 && col_ < cols_) {
          Cell spacer;
          spacer.flags = cell_flag::kWrapSpacer;
          row_.cells.push_back(spacer);
          ++col_;
        }
        finish_row(true);
        start_row();
      }
      // Both halves are taken in one step, so a cursor on the right half lands one column after
      // the left one.
      const std::size_t consumed = has_spacer ? 2 : 1;
      if (cursor != kNoCursor && cursor >= i && cursor < i + consumed)
        at = Grid::Point{static_cast<int>(out_.size()), col_ + static_cast<int>(cursor - i)};
      row_.cells.push_back(c);
      if (width == 2) {
        row_.has_wide = true;
        // A right half that was missing is made from the left one. In both cases its flags come
        // from the left half, without the marks for a wide character and a cluster, which belong
        // to the left cell only.
        Cell spacer = has_spacer ? cells[i + 1] : c;
        spacer.ch = 0;
        spacer.flags =
            static_cast<std::uint16_t>((c.flags & ~cell_flag::kWide & ~cell_flag::kCluster) | cell_flag::kWideSpacer);
        row_.cells.push_back(spacer);
      }
      col_ += width;
      i += consumed;
    }
    // The cursor stands after the last cell. If the text fills its row exactly, as six cells do in
    // rows of three, the cursor gets a new row at column 0, and the full row is marked as wrapped
    // so that what is typed next still joins the line.
    if (cursor != kNoCursor && cursor >= cells.size()) {
      if (col_ >= cols_) {
        finish_row(true);
        start_row();
      }
      at = Grid::Point{static_cast<int>(out_.size()), std::min(col_, cols_ - 1)};
    }
    finish_row(false);
    return at;
  }

 private:
  // Must run before cells are added again, since finish_row() moves `row_` away.
  void start_row() {
    row_ = Row{};
    row_.cells.reserve(static_cast<std::size_t>(cols_));
    col_ = 0;
  }
  void finish_row(bool wrapped) {
    // `used` is taken before the padding, so it counts placed cells and not the blanks that fill
    // the row up to `cols_`.
    row_.used = static_cast<int>(row_.cells.size());
    row_.cells.resize(static_cast<std::size_t>(cols_), Cell{});
    row_.wrapped = wrapped;
    out_.push_back(std::move(row_));
  }

  int cols_;
  std::vector<Row>& out_;
  Row row_;
  int col_ = 0;
};

}  // namespace

// Counts rows from the top through the last one that shows something or holds the cursor. Blank
// rows in between count too. The result is 0 for a blank grid without a cursor and never more than
// `rows_`.
int Grid::content_rows(const std::optional<Point>& cursor) const {
  int last = 0;
  for (int r = 0; r < rows_; ++r)
    if (shows_something(row(r))) last = r + 1;
  if (cursor) last = std::max(last, std::clamp(cursor->row, 0, rows_ - 1) + 1);
  return last;
}

// Expects `rows` to be at least 1, which resize_reflow() ensures. `cursor` is changed in place so
// that it stays on its line.
void Grid::resize_rows_only(int rows, std::optional<Point>& cursor) {
  std::vector<Row> rows_now;
  rows_now.reserve(static_cast<std::size_t>(std::max(rows, rows_)));
  // Has to come before the loop below, which moves the cells out of the rows it looks at.
  const int last = content_rows(cursor);
  for (int r = 0; r < rows_; ++r) rows_now.push_back(std::move(row(r)));
  if (rows < rows_) {
    const int remove = rows_ - rows;
    // Rows below the content go first, and only the rest is pushed into history from the top.
    // Going from 6 rows to 3 with 2 rows of content drops 3 at the bottom and pushes none. Going
    // from 4 full rows to 2 pushes 2, and the cursor moves up by 2.
    const int drop_bottom = std::min(remove, rows_ - last);
    rows_now.resize(rows_now.size() - static_cast<std::size_t>(drop_bottom));
    const int push_top = remove - drop_bottom;
    for (int i = 0; i < push_top; ++i) {
      push_history(rows_now[static_cast<std::size_t>(i)]);
      ++lines_above_;
    }
    rows_now.erase(rows_now.begin(), rows_now.begin() + push_top);
    if (cursor) cursor->row -= push_top;
  } else {
    const int grow = rows - rows_;
    const int pull = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(grow), history_len_));
    std::vector<Row> pulled;
    for (int i = 0; i < pull; ++i) pulled.push_back(pop_history());
    // History gives back its newest row first, while the screen needs the oldest on top.
    std::reverse(pulled.begin(), pulled.end());
    rows_now.insert(rows_now.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
    lines_above_ -= pull;
    if (cursor) cursor->row += pull;
    for (int i = pull; i < grow; ++i) {
      Row blank;
      blank.cells.assign(static_cast<std::size_t>(cols_), Cell{});
      rows_now.push_back(std::move(blank));
    }
  }
  screen_ = std::move(rows_now);
  top_ = 0;
  rows_ = rows;
}

Grid::Point Grid::resize_reflow(int rows, int cols, std::optional<Point> cursor) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (cols == cols_) {
    if (rows != rows_) resize_rows_only(rows, cursor);
    return cursor.value_or(Point{});
  }

  // Everything with content, oldest first.
  const int last = content_rows(cursor);
  // The number of the oldest history line, taken before the history is rebuilt. `lines_above_` is
  // set from it at the end, so numbering starts from the same line after the rewrap.
  const std::int64_t first_line = lines_above_ - static_cast<std::int64_t>(history_len_);
  std::vector<Row> source;
  source.reserve(history_len_ + static_cast<std::size_t>(last));
  for (std::size_t i = 0; i < history_len_; ++i) {
    Row r;
    history_at(i).unpack(r, 0);
    source.push_back(std::move(r));
  }
  std::size_t cursor_row = kNoCursor;
  if (cursor) cursor_row = history_len_ + static_cast<std::size_t>(std::clamp(cursor->row, 0, rows_ - 1));
  for (int r = 0; r < last; ++r) source.push_back(std::move(row(r)));

  std::vector<Row> out;
  out.reserve(source.size() + 8);
  Rewrapper rewrap(cols, out);
  std::optional<Point> new_cursor;
  std::vector<Cell> logical;
  std::size_t logical_cursor = kNoCursor;
  auto finish = [&] {
    // A cursor to the right of the text needs cells to stand on: with "ab" and the cursor at
    // column 5, the line is padded to 5 cells.
    if (logical_cursor != kNoCursor && logical.size() < logical_cursor) logical.resize(logical_cursor, Cell{});
    if (auto at = rewrap.place(logical, logical_cursor)) new_cursor = at;
    logical.clear();
    logical_cursor = kNoCursor;
  };
  for (std::size_t i = 0; i < source.size(); ++i) {
    Row& r = source[i];
    // Read before this row's cells are appended, so `logical.size()` is the offset at which the
    // row begins.
    if (cursor_row == i) logical_cursor = logical.size() + static_cast<std::size_t>(std::max(cursor->col, 0));
    if (r.wrapped) {
      // Trailing blanks of a wrapped row are text; history rows lost them.
      r.cells.resize(static_cast<std::size_t>(cols_), Cell{});
      std::size_t n = r.cells.size();
      // The filler before a wide character that moved to the next row is not text and would leave
      // a gap when the rows join.
      if (n > 0 && (r.cells[n - 1].flags & cell_flag::kWrapSpacer)) --n;
      logical.insert(logical.end(), r.cells.begin(), r.cells.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
      logical.insert(logical.end(), r.cells.begin(), r.cells.begin() + static_cast<std::ptrdiff_t>(content_end(r)));
      finish();
    }
  }
  // The last row was marked as wrapped, so no hard end has closed its line.
  if (!logical.empty() || logical_cursor != kNoCursor) finish();

  const int total = static_cast<int>(out.size());
  // The screen shows the last `rows` rows unless the cursor is higher up. With 10 rows, a height
  // of 4 and the cursor in row 3, `top` goes from 6 to 3.
  int top = std::max(0, total - rows);
  if (new_cursor) {
    top = std::min(top, new_cursor->row);
    top = std::max(top, new_cursor->row - rows + 1);
  }

  history_.clear();
  history_head_ = 0;
  history_len_ = 0;
  const std::size_t top_index = static_cast<std::size_t>(top);
  // Only the newest `history_limit_` rows above the screen are kept: with `top` 150 and a limit of
  // 100, rows 50 to 149.
  const std::size_t keep_from = top_index > history_limit_ ? top_index - history_limit_ : 0;
  history_.resize(top_index - keep_from);
  for (std::size_t i = keep_from; i < top_index; ++i) history_[i - keep_from].pack(out[i], content_end(out[i]));
  history_len_ = history_.size();

  screen_.clear();
  screen_.resize(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const int from = top + r;
    if (from < total) {
      screen_[static_cast<std::size_t>(r)] = std::move(out[static_cast<std::size_t>(from)]);
    } else {
      screen_[static_cast<std::size_t>(r)].cells.assign(static_cast<std::size_t>(cols), Cell{});
    }
  }
  top_ = 0;
  rows_ = rows;
  cols_ = cols;
  lines_above_ = first_line + top;
  if (!new_cursor) return Point{};
  return Point{new_cursor->row - top, new_cursor->col};
}

Grid::Point Grid::resize_plain(int rows, int cols, Point cursor) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  std::vector<Row> rows_now;
  rows_now.reserve(static_cast<std::size_t>(std::max(rows, rows_)));
  for (int r = 0; r < rows_; ++r) rows_now.push_back(std::move(row(r)));
  cursor.row = std::clamp(cursor.row, 0, rows_ - 1);
  if (rows < rows_) {
    // Rows leave at the top only as far as the cursor needs, and they don't go to history. From 3
    // rows to 2 with the cursor in row 2, one row is dropped and the cursor ends in row 1. The
    // cursor must be clamped before this, so that at least `rows` rows remain for the cut at the
    // bottom.
    const int drop_top = std::max(0, cursor.row + 1 - rows);
    rows_now.erase(rows_now.begin(), rows_now.begin() + drop_top);
    rows_now.resize(static_cast<std::size_t>(rows));
    lines_above_ += drop_top;
    cursor.row -= drop_top;
  } else {
    for (int i = rows_; i < rows; ++i) {
      Row blank;
      blank.cells.assign(static_cast<std::size_t>(cols_), Cell{});
      rows_now.push_back(std::move(blank));
    }
  }
  if (cols != cols_) {
    for (auto& r : rows_now) {
      // The new edge would cut off the right half of this character, so its left half is blanked
      // too.
      if (cols < cols_ && (r.cells[static_cast<std::size_t>(cols - 1)].flags & cell_flag::kWide))
        r.cells[static_cast<std::size_t>(cols - 1)] = Cell{};
      r.cells.resize(static_cast<std::size_t>(cols), Cell{});
      r.used = std::min(r.used, cols);
      r.wrapped = false;
    }
  }
  screen_ = std::move(rows_now);
  top_ = 0;
  rows_ = rows;
  cols_ = cols;
  cursor.col = std::clamp(cursor.col, 0, cols - 1);
  return cursor;
}

}  // namespace term
