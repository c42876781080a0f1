#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "term/color.h"

namespace term {

namespace cell_flag {
inline constexpr std::uint16_t kBold = 1u << 0;
inline constexpr std::uint16_t kItalic = 1u << 1;
inline constexpr std::uint16_t kUnderline = 1u << 2;
inline constexpr std::uint16_t kStrike = 1u << 3;
inline constexpr std::uint16_t kDim = 1u << 4;
inline constexpr std::uint16_t kHidden = 1u << 5;
inline constexpr std::uint16_t kInverse = 1u << 6;
inline constexpr std::uint16_t kBlink = 1u << 7;
// Left half of a two-cell character.
inline constexpr std::uint16_t kWide = 1u << 8;
// Right half of a two-cell character; holds no character of its own.
inline constexpr std::uint16_t kWideSpacer = 1u << 9;
// Last cell of a row left empty because the next two-cell character did not
// fit and went to the next row.
inline constexpr std::uint16_t kWrapSpacer = 1u << 10;
// Protected against selective erase (DECSCA).
inline constexpr std::uint16_t kProtected = 1u << 11;
// `ch` is an index into the cluster table (a base character with
// zero-width characters after it) instead of a character.
inline constexpr std::uint16_t kCluster = 1u << 12;

inline constexpr std::uint16_t kPen = kBold | kItalic | kUnderline | kStrike | kDim | kHidden | kInverse | kBlink;
}  // namespace cell_flag

struct Cell {
  char32_t ch = 0;  // 0: never written, shown as a space
  Color fg = color::kDefault;
  Color bg = color::kDefault;
  std::uint16_t flags = 0;
  std::uint16_t link = 0;  // 0: none, else an index into the link table
};
static_assert(sizeof(Cell) == 16);

// A cell that shows nothing: no character, no background, no decoration.
// Rows in the scrollback drop such cells at their end.
inline bool is_empty_cell(const Cell& c) {
  return (c.ch == 0 || c.ch == U' ') && color::is_default(c.bg) && c.link == 0 &&
         (c.flags & (cell_flag::kInverse | cell_flag::kUnderline | cell_flag::kStrike | cell_flag::kCluster |
                     cell_flag::kWrapSpacer)) == 0;
}

struct Row {
  std::vector<Cell> cells;
  bool wrapped = false;  // the text goes on in the next row (soft wrap)
};

// After cells before or from `col` changed: a half of a two-cell character
// left without its other half becomes `blank`.
void fix_wide_edge(Row& r, int col, const Cell& blank);

// One screen buffer: `rows` x `cols` cells kept in a ring so that scrolling
// the whole screen moves no cells, plus a ring of at most `history_limit`
// older lines. Rows in the history keep only their cells up to the last one
// that shows something.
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

  Row& row(int r) {
    int i = top_ + r;
    if (i >= rows_) i -= rows_;
    return screen_[static_cast<std::size_t>(i)];
  }
  const Row& row(int r) const { return const_cast<Grid*>(this)->row(r); }

  // A screen row or history line (line < 0); the line must exist.
  const Row& line(int line) const;
  // The cell, or an empty cell past the end of a trimmed history line.
  const Cell& cell(int line, int col) const;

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
    for (auto& r : history_)
      for (auto& c : r.cells) f(c);
  }

 private:
  Row& history_at(std::size_t i) { return history_[(history_head_ + i) % history_.size()]; }
  const Row& history_at(std::size_t i) const { return history_[(history_head_ + i) % history_.size()]; }
  // Moves a row into the history; `r` comes back holding storage to reuse.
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
  std::vector<Row> history_;
  std::size_t history_head_ = 0;
  std::size_t history_len_ = 0;
  std::size_t history_limit_;
  std::int64_t lines_above_ = 0;
  std::vector<Row> scratch_;
};

}  // namespace term
