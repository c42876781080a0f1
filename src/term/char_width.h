#pragma once

#include <cstdint>

namespace term {

// Column widths of characters, as the C library's wcwidth gives them
// (char_width_table.inc, made by char_width_gen.py). Programs lay out their
// output with wcwidth, so what they count is what the screen draws.

// The C library's answer: 0, 1 or 2 columns, or -1 for a character that is
// not printable (controls, surrogates, unassigned code points, values past
// U+10FFFF).
int wcwidth_of(char32_t ch);

// The cells a character takes on the screen: -1 for the C0 and C1
// controls (U+0000-001F, U+007F-009F), which show nothing; 0 for one that
// joins the character before it (combining marks, joiners, variation
// selectors); 2 for wide ones; 1 for the rest, including code points not
// assigned yet, which other terminals show in one cell too.
inline int cell_width(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return 1;
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return -1;
  const int w = wcwidth_of(ch);
  return w >= 0 ? w : 1;
}

}  // namespace term
