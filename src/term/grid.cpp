/*
 * Moves rows around a ring and packs those that leave it. Screen row r sits at `top_ + r` modulo
 * `rows_`, so a scroll of the whole screen advances `top_` and blanks the row it passed, while a
 * scroll of a part carries its rows through `scratch_`. push_history() packs leaving rows into a
 * second ring that starts at `history_head_`, the oldest line, and holds `history_len_` lines,
 * with line -1 the newest. Code that writes cells must keep `used` true, because reset_row() and
 * push_history() do not look at cells beyond it.
 */
#include "term/grid.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace term {
Grid::Grid(int rows, int cols, std::size_t history_limit)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)), history_limit_(history_limit) {
  screen_.resize(static_cast<std::size_t>(rows_));
  for (auto& r : screen_) r.cells.assign(static_cast<std::size_t>(cols_), Cell{});
}

Cell Grid::cell(int l, int col) const {
  if (l < 0) return history_at(history_len_ - static_cast<std::size_t>(-l)).cell(col);
  const Row& r = row(l);
  if (col < 0 || static_cast<std::size_t>(col) >= r.cells.size()) return Cell{};
  return r.cells[static_cast<std::size_t>(col)];
}

bool Grid::wrapped(int l) const {
  if (l < 0) return history_at(history_len_ - static_cast<std::size_t>(-l)).wrapped();
  return row(l).wrapped;
}

const Cell* Grid::cells_of(int l, std::vector<Cell>& scratch, int& count) const {
  if (l >= 0) {
    const Row& r = row(l);
    count = static_cast<int>(r.cells.size());
    return r.cells.data();
  }
  const PackedRow& packed = history_at(history_len_ - static_cast<std::size_t>(-l));
  count = packed.length();
  scratch.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i)] = packed.cell(i);
  return scratch.data();
}

void Grid::reset_row(Row& r, const Cell& blank) const {
  const auto cols = static_cast<std::size_t>(cols_);
  if (is_default_cell(blank) && r.cells.size() == cols) {
    // Cells from `used` on are default already; the default cell is all
    // zero bytes.
    const std::size_t used = std::min(cols, static_cast<std::size_t>(std::max(r.used, 0)));
    std::memset(static_cast<void*>(r.cells.data()), 0, used * sizeof(Cell));
  } else {
    r.cells.assign(cols, blank);
  }
  r.wrapped = false;
  r.has_wide = false;
  // A blank with a background is not the default cell, so the whole row counts as used and the
  // next reset rewrites all of it.
  r.used = is_default_cell(blank) ? 0 : cols_;
}

void Grid::push_history(Row& r) {
  if (history_limit_ == 0) return;
  // Starting from `used` spares the search over default cells: a row of 80 cells with `ab`, three
  // empty cells and used 5 starts at 5 and keeps 2.
  std::size_t n = std::min(r.cells.size(), static_cast<std::size_t>(std::max(r.used, 0)));
  while (n > 0 && is_empty_cell(r.cells[n - 1])) --n;
  PackedRow* slot = nullptr;
  if (history_len_ == history_limit_) {
    slot = &history_[history_head_];
    history_head_ = (history_head_ + 1) % history_.size();
    // The next line to replace lies cold somewhere in the heap; start
    // fetching it while this one is packed.
    history_[history_head_].prefetch();
  } else {
    if (history_len_ == history_.size()) {
      // The ring can grow at its end only when the oldest line is at index 0. With three lines and
      // head 1, an added slot 3 would fall between the second and the newest line, and
      // history_at(3) would be index 0, so the newest line would be overwritten.
      if (history_head_ != 0) {
        std::rotate(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(history_head_), history_.end());
        history_head_ = 0;
      }
      history_.emplace_back();
    }
    slot = &history_at(history_len_);
    ++history_len_;
  }
  slot->pack(r, n);
}

Row Grid::pop_history() {
  Row out;
  history_at(history_len_ - 1).unpack(out, cols_);
  --history_len_;
  if (history_len_ == 0) history_head_ = 0;
  return out;
}

void Grid::scroll_up(int top, int bottom, int count, const Cell& blank) {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_);
  count = std::min(count, bottom - top);
  if (count <= 0) return;
  if (top == 0 && bottom == rows_) {
    for (int i = 0; i < count; ++i) {
      Row& leaving = screen_[static_cast<std::size_t>(top_)];
      push_history(leaving);
      reset_row(leaving, blank);
      top_ = (top_ + 1) % rows_;
      ++lines_above_;
    }
    shift_ += count;
    return;
  }
  scratch_.clear();
  for (int r = top; r < bottom; ++r) scratch_.push_back(std::move(row(r)));
  // Rows scrolled out below a top margin are dropped; just those leaving the screen's first row
  // become history and count in `lines_above_`.
  if (top == 0) {
    for (int i = 0; i < count; ++i) {
      push_history(scratch_[static_cast<std::size_t>(i)]);
      ++lines_above_;
    }
  }
  // With count 1, rows a b c d become b c d a; a is then blanked and serves as the row that opens
  // up at the bottom.
  std::rotate(scratch_.begin(), scratch_.begin() + count, scratch_.end());
  for (std::size_t i = scratch_.size() - static_cast<std::size_t>(count); i < scratch_.size(); ++i)
    reset_row(scratch_[i], blank);
  for (int r = top; r < bottom; ++r) row(r) = std::move(scratch_[static_cast<std::size_t>(r - top)]);
}

void Grid::scroll_down(int top, int bottom, int count, const Cell& blank) {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_);
  count = std::min(count, bottom - top);
  if (count <= 0) return;
  if (top == 0 && bottom == rows_) {
    for (int i = 0; i < count; ++i) {
      // Adding `rows_` keeps the index from going negative when `top_` is 0. The bottom row
      // becomes the top one, and its old content is not saved.
      top_ = (top_ + rows_ - 1) % rows_;
      reset_row(screen_[static_cast<std::size_t>(top_)], blank);
    }
    shift_ -= count;
    return;
  }
  scratch_.clear();
  for (int r = top; r < bottom; ++r) scratch_.push_back(std::move(row(r)));
  std::rotate(scratch_.begin(), scratch_.end() - count, scratch_.end());
  for (int i = 0; i < count; ++i) reset_row(scratch_[static_cast<std::size_t>(i)], blank);
  for (int r = top; r < bottom; ++r) row(r) = std::move(scratch_[static_cast<std::size_t>(r - top)]);
}

// Mends the border between col - 1 and col after one side was overwritten: half a wide character
// without its partner turns blank. Erasing from the right half of `中` on leaves its left half at
// col - 1, which is cleared here. Column 0 and the end of the row have no pair to check.
void fix_wide_edge(Row& r, int col, const Cell& blank) {
  if (col <= 0 || static_cast<std::size_t>(col) >= r.cells.size()) return;
  Cell& left = r.cells[static_cast<std::size_t>(col - 1)];
  Cell& right = r.cells[static_cast<std::size_t>(col)];
  if ((right.flags & cell_flag::kWideSpacer) && !(left.flags & cell_flag::kWide)) right = blank;
  if ((left.flags & cell_flag::kWide) && !(right.flags & cell_flag::kWideSpacer)) left = blank;
}

void Grid::erase(int r, int begin, int end, const Cell& blank, bool selective) {
  if (r < 0 || r >= rows_) return;
  begin = std::max(begin, 0);
  end = std::min(end, cols_);
  if (begin >= end) return;
  Row& target = row(r);
  auto& cells = target.cells;
  for (int c = begin; c < end; ++c) {
    Cell& cell = cells[static_cast<std::size_t>(c)];
    if (selective && (cell.flags & cell_flag::kProtected)) continue;
    cell = blank;
  }
  fix_wide_edge(target, begin, blank);
  fix_wide_edge(target, end, blank);
  // One past `end`, since fix_wide_edge() may have put the blank into that cell too.
  if (!is_default_cell(blank)) target.used = std::max(target.used, std::min(end + 1, cols_));
  if (end == cols_) target.wrapped = false;
}

void Grid::clear(const Cell& blank) {
  for (auto& r : screen_) reset_row(r, blank);
}

void Grid::clear_history() {
  history_.clear();
  history_.shrink_to_fit();
  history_head_ = 0;
  history_len_ = 0;
}

}  // namespace term
