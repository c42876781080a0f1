#pragma once

#include <cstdint>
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

inline bool is_default_cell(const Cell& c) {
  return c.ch == 0 && c.fg == color::kDefault && c.bg == color::kDefault && c.flags == 0 && c.link == 0;
}

struct Row {
  std::vector<Cell> cells;
  bool wrapped = false;   // the text goes on in the next row (soft wrap)
  bool has_wide = false;  // may hold two-cell characters
  int used = 0;           // cells from here on are default cells (Cell{})
};

// After cells before or from `col` changed: a half of a two-cell character
// left without its other half becomes `blank`.
void fix_wide_edge(Row& r, int col, const Cell& blank);

}  // namespace term
