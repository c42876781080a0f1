#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "term/cell.h"
#include "term/packed_row.h"

namespace term {

// One screen buffer: `rows` x `cols` cells kept in a ring so that scrolling
// the whole screen moves no cells, plus a ring of at most `history_limit`
// older lines. Lines in the history are packed and keep only their cells up
// to the last one that shows something.
//
// Lines are numbered as the model exposes them: 0 is the top screen row,
// negative numbers go into the history. `lines_above` counts every line that
// ever left the top of the screen (minus those pulled back on resize), so
// `lines_above + line` names a line for as long as it exists.
class Grid {
 public:
  Grid(int rows, int cols, std::size_t history_limit);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::size_t history_size() const { return history_len_; }
  std::size_t history_limit() const { return history_limit_; }
  std::int64_t lines_above() const { return lines_above_; }
  // How far the whole screen's content has moved up (down counts back),
  // row for row, since the grid began: a row's text keeps its place in
  // `row + shift()` while the screen scrolls under it. A scroll of a part
  // of the screen moves no count: the rows outside it stay where they are.
  std::int64_t shift() const { return shift_; }

  Row& row(int r) {
    int i = top_ + r;
    if (i >= rows_) i -= rows_;
    return screen_[static_cast<std::size_t>(i)];
  }
  const Row& row(int r) const { return const_cast<Grid*>(this)->row(r); }

  // Reading screen rows and history lines (line < 0) alike; the line must
  // exist. Past the cells a history line keeps, cells are default.
  Cell cell(int line, int col) const;
  bool wrapped(int line) const;
  // The line's cells: a screen row's own, or a history line's unpacked
  // into `scratch`. Sets `count` to the number of cells given.
  const Cell* cells_of(int line, std::vector<Cell>& scratch, int& count) const;

  // Content of rows [top, bottom) moves up by count. Lines leaving the top
  // of the screen go into the history; the rows that open up get `blank`.
  void scroll_up(int top, int bottom, int count, const Cell& blank);
  // Content of rows [top, bottom) moves down by count.
  void scroll_down(int top, int bottom, int count, const Cell& blank);
  // Sets cells [begin, end) of a row to `blank`; a selective erase keeps
  // protected cells.
  void erase(int row, int begin, int end, const Cell& blank, bool selective);
  // Puts whole rows back to `blank`.
  void clear(const Cell& blank);
  // Forgets every history line (the numbering of lines goes on).
  void clear_history();

  struct Point {
    int row = 0;
    int col = 0;
  };
  // Changes the size, rewrapping soft-wrapped lines to the new width and
  // moving lines between screen and history so that the cursor stays on
  // screen. `cursor` (absent when this buffer is not the active one) is
  // where the next character would go; the return value is its new place.
  Point resize_reflow(int rows, int cols, std::optional<Point> cursor);
  // Changes the size without rewrapping (the alternate screen): rows are
  // cut at the right or padded; rows leave at the top only as far as the
  // cursor needs.
  Point resize_plain(int rows, int cols, Point cursor);

  // Calls f(Cell&) for every cell of screen and history (table compaction).
  template <typename F>
  void for_each_cell(F&& f) {
    for (auto& r : screen_)
      for (auto& c : r.cells) f(c);
    Row unpacked;
    for (auto& packed : history_) {
      packed.unpack(unpacked, 0);
      for (auto& c : unpacked.cells) f(c);
      packed.pack(unpacked, unpacked.cells.size());
    }
  }

 private:
  PackedRow& history_at(std::size_t i) { return history_[(history_head_ + i) % history_.size()]; }
  const PackedRow& history_at(std::size_t i) const { return history_[(history_head_ + i) % history_.size()]; }
  // Copies a row's shown cells into the history.
  void push_history(Row& r);
  Row pop_history();
  void reset_row(Row& r, const Cell& blank) const;
  void resize_rows_only(int rows, std::optional<Point>& cursor);
  // Rows [0, end) of the screen hold everything shown (and the cursor).
  int content_rows(const std::optional<Point>& cursor) const;

  int rows_;
  int cols_;
  std::vector<Row> screen_;
  int top_ = 0;
  std::vector<PackedRow> history_;
  std::size_t history_head_ = 0;
  std::size_t history_len_ = 0;
  std::size_t history_limit_;
  std::int64_t lines_above_ = 0;
  std::int64_t shift_ = 0;
  std::vector<Row> scratch_;
};

}  // namespace term
