// Tabs forward (HT, CHT) and back (CBT): tab stops, the screen's edges, the
// side margins, and a wrap waiting at the last column. A tab that cannot
// move the cursor leaves a pending wrap as it is, so the next character
// wraps once; a tab that moves the cursor ends it.
#include <gtest/gtest.h>

#include "term/testing/test_support.h"

namespace term {
namespace {

using testing::expect_screen;
using testing::ScreenCase;

// One table covers forward and backward tabs on a screen of 10 columns and 5 rows unless a case
// sets its own width. With the default stops, 8 columns apart, a tab from column 0 puts the x at
// column 8 and leaves the cursor at 9. Positions inside the escape sequences count from 1, while
// the expected row and column count from 0, so "1;9H" means column 8.
TEST(TabsTest, Table) {
  // Ten digits fill the row and leave the cursor on column 9 with a wrap pending. A tab there has
  // nowhere to go, so a lands at row 1, column 0, b follows, and the cursor ends at 1,2. CBT does
  // move, back to the stop at 8, so x overwrites the 8 and nothing wraps. With margins "3;6s" the
  // last usable column is 5: x is written there and the cursor stays at 5, which is why such cases
  // expect the column of the last character and not the one after it.
  const ScreenCase cases[] = {
      {.name = "HT from column 0", .input = "\tx", .text = "        x", .col = 9},
      {.name = "HT past the last stop goes to the last column",
       .input = "\x1b[1;9H\tx",
       .text = "         x",
       .col = 9},
      {.name = "HT at the last column stays there",
       .input = "\x1b[1;10H\tab",
       .text = "         a\nb",
       .row = 1,
       .col = 1},

      // A wrap pending at the last column.
      {.name = "HT with a wrap pending wraps once",
       .input = "0123456789\tab",
       .text = "0123456789\nab",
       .row = 1,
       .col = 2},
      {.name = "two HTs with a wrap pending wrap once",
       .input = "0123456789\t\tab",
       .text = "0123456789\nab",
       .row = 1,
       .col = 2},
      {.name = "CHT with a wrap pending wraps once",
       .input = "0123456789\x1b[3Iab",
       .text = "0123456789\nab",
       .row = 1,
       .col = 2},
      {.name = "HT with a wrap pending after a wide character",
       .input = "12345678\xe4\xb8\xad\tab",
       .text = "12345678中\nab",
       .row = 1,
       .col = 2},
      {.name = "HT with a wrap pending, then a wide character",
       .input = "0123456789\t\xe4\xb8\xad",
       .text = "0123456789\n中",
       .row = 1,
       .col = 2},
      {.name = "HT with a wrap pending on the last row scrolls once",
       .input = "\x1b[5;1H0123456789\tab",
       .text = "\n\n\n0123456789\nab",
       .row = 4,
       .col = 2},
      {.name = "HT with a wrap pending, then CR", .input = "0123456789\t\rab", .text = "ab23456789", .col = 2},
      {.name = "HT without autowrap: nothing pends", .input = "\x1b[?7l0123456789\tab", .text = "012345678b", .col = 9},
      {.name = "CBT with a wrap pending goes back and ends it",
       .input = "0123456789\x1b[Zx",
       .text = "01234567x9",
       .col = 9},

      // Tab stops.
      {.name = "HT with every stop cleared goes to the last column",
       .input = "\x1b[3g\tx",
       .text = "         x",
       .col = 9},
      {.name = "TBC clears the stop at the cursor",
       .input = "\x1b[1;9H\x1b[g\x1b[1;1H\tx",
       .text = "                x",
       .col = 17,
       .cols = 20},
      {.name = "CHT 0 is one", .input = "\x1b[0Ix", .text = "        x", .col = 9, .cols = 20},
      {.name = "CHT past the last stop", .input = "\x1b[9Ix", .text = "                   x", .col = 19, .cols = 20},
      {.name = "CBT at column 0 stays", .input = "\x1b[Zx", .text = "x", .col = 1},
      {.name = "CBT from the last column", .input = "\x1b[1;10H\x1b[Zx", .text = "        x", .col = 9},
      {.name = "CBT past the first stop", .input = "\x1b[1;20H\x1b[9Zx", .text = "x", .col = 1, .cols = 20},
      {.name = "CBT with every stop cleared goes to column 0",
       .input = "\x1b[3g\x1b[1;8H\x1b[Zx",
       .text = "x",
       .col = 1},

      // Side margins (columns 3 to 9 here): inside them a tab keeps to them.
      {.name = "HT stops at the right margin", .input = "\x1b[?69h\x1b[3;6s\x1b[1;4H\tx", .text = "     x", .col = 5},
      {.name = "HT with a wrap pending at the right margin wraps to the left margin",
       .input = "\x1b[?69h\x1b[2;6s\x1b[1;2Habcde\tfg",
       .text = " abcde\n fg",
       .row = 1,
       .col = 3},
      {.name = "HT left of the left margin goes to the next stop",
       .input = "\x1b[?69h\x1b[3;9s\x1b[1;1H\tx",
       .text = "        x",
       .col = 8},
      {.name = "HT right of the right margin goes on to the last column",
       .input = "\x1b[?69h\x1b[2;4s\x1b[1;7H\t\ty",
       .text = "         y",
       .col = 9},
      {.name = "CBT stops at the left margin", .input = "\x1b[?69h\x1b[3;9s\x1b[1;5H\x1b[3Zx", .text = "  x", .col = 3},
      {.name = "CBT left of the left margin goes to column 0",
       .input = "\x1b[?69h\x1b[5;9s\x1b[1;3H\x1b[Zx",
       .text = "x",
       .col = 1},
      {.name = "CBT with a wrap pending at the right margin",
       .input = "\x1b[?69h\x1b[2;6s\x1b[1;2Habcde\x1b[Zx",
       .text = " xbcde",
       .col = 2},
  };
  // Each case gets a fresh model, so cleared stops, margins and a disabled autowrap cannot leak
  // into the next one. The checks are EXPECTs that print the case name, so one failing case does
  // not hide the rest. The input goes in as a single chunk here; the byte_by_byte feed is not
  // exercised by this table.
  for (const ScreenCase& c : cases) expect_screen(c);
}

}  // namespace
}  // namespace term
