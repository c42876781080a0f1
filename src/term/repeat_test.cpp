// REP (CSI Ps b) repeats the graphic character right before it. Anything
// else in between, a C0 control, an escape sequence, a control sequence or a
// string (OSC, DCS, APC, PM, SOS), also one that is malformed or cancelled,
// leaves it nothing to repeat. Only NUL and DEL, fill characters that carry
// nothing, pass.
#include <gtest/gtest.h>

#include <string>

#include "term/parser.h"
#include "term/testing/test_support.h"

namespace term {
namespace {

using testing::expect_screen;
using testing::repeated;
using testing::ScreenCase;

// "a", then `between`, then REP 2: nothing more is written, and the cursor
// is where `between` left it.
ScreenCase nothing_after(const char* name, const std::string& between, int row = 0, int col = 1) {
  // The defaults fit a `between` that leaves the cursor alone, since "a" puts it in column 1. One
  // that moves it passes the place it reaches: HT goes from column 1 to the tab stop at 8, and LF
  // goes down one row but stays in column 1. A REP that still had its character would show "aaa"
  // and fail on both text and cursor.
  return ScreenCase{.name = name, .input = "a" + between + "\x1b[2b", .text = "a", .row = row, .col = col};
}

// Several entries change nothing on the screen, such as CUP to the place where the cursor already
// is, or SGR. They show that the kind of input breaks the repeat, not a visible effect. The
// oversized strings carry one byte more than the parser's limit for their kind in their filler
// alone.
TEST(RepeatTest, NothingToRepeatAfterAControl) {
  // "\x1b" and "7" are separate literals because a hex escape takes every hex digit that follows,
  // so "\x1b7" would be read as one escape.
  const ScreenCase cases[] = {
      nothing_after("CR", "\r", 0, 0),
      nothing_after("LF", "\n", 1, 1),
      nothing_after("VT", "\x0b", 1, 1),
      nothing_after("FF", "\x0c", 1, 1),
      nothing_after("BS", "\b", 0, 0),
      nothing_after("HT", "\t", 0, 8),
      nothing_after("BEL", "\x07"),
      nothing_after("SO and SI", "\x0e\x0f"),
      nothing_after("ENQ, which does nothing", "\x05"),
      nothing_after("CAN", "\x18"),
      nothing_after("SUB", "\x1a"),
      nothing_after("ESC 7",
                    "\x1b"
                    "7"),
      nothing_after("ESC ( B", "\x1b(B"),
      nothing_after("a stray ST", "\x1b\\"),
      nothing_after("an unknown escape sequence", "\x1b%G"),
      nothing_after("CUF", "\x1b[C", 0, 2),
      nothing_after("CUP to the same place", "\x1b[1;2H"),
      nothing_after("SGR", "\x1b[1;31m"),
      nothing_after("SGR 0", "\x1b[0m"),
      nothing_after("SGR with no parameter", "\x1b[m"),
      nothing_after("a mode", "\x1b[?25h"),
      nothing_after("an unknown control sequence", "\x1b[5;6~"),
      nothing_after("a malformed control sequence", "\x1b[1?h"),
      nothing_after("a control sequence of three intermediates", "\x1b[1 !\"q"),
      nothing_after("a cancelled control sequence", "\x1b[12\x18"),
      nothing_after("a control inside a control sequence", "\x1b[\r", 0, 0),
      nothing_after("an OSC ended by BEL", "\x1b]2;title\x07"),
      nothing_after("an OSC ended by ST", "\x1b]2;title\x1b\\"),
      nothing_after("an OSC 8 link", "\x1b]8;;http://x\x1b\\"),
      nothing_after("an unknown OSC", "\x1b]777777\x07"),
      nothing_after("a cancelled OSC", "\x1b]2;t\x18"),
      nothing_after("an oversized OSC", "\x1b]2;" + std::string(Parser::kMaxOsc + 1, 'x') + "\x07"),
      nothing_after("a DCS", "\x1bP$qm\x1b\\"),
      nothing_after("a malformed DCS", "\x1bP1?x\x1b\\"),
      nothing_after("an oversized DCS", "\x1bP$q" + std::string(Parser::kMaxDcs + 1, 'x') + "\x1b\\"),
      nothing_after("an APC", "\x1b_x\x1b\\"),
      nothing_after("a PM", "\x1b^x\x07"),
      nothing_after("an SOS", "\x1bXx\x1b\\"),
      nothing_after("a C1 control written as UTF-8", "\xc2\x80"),
  };
  for (const ScreenCase& c : cases) {
    expect_screen(c);
    // Inputs of 4096 bytes or more are fed only in the first way, which spares them a call for
    // each byte.
    if (c.input.size() < 4096) expect_screen(c, testing::Feed::byte_by_byte);
  }
}

// The expected places follow from a screen 10 columns wide. In the case with side margins, columns
// 2 to 5 hold "abbb", and the two remaining characters continue in column 2 of the next row, which
// leaves the cursor at column 3.
TEST(RepeatTest, Table) {
  // The NUL case gives its length, 6, because a string built from the bare literal would end at
  // the NUL. For the large count, 50 repeats, one for each cell of a 10 by 5 screen, would make 51
  // characters with the first one: the top row scrolls off, and four full rows and a single "a"
  // remain. In insert mode each repeat shifts the rest of the row, so "bc" ends up after three X.
  const ScreenCase cases[] = {
      {.name = "NUL passes", .input = std::string("a\0\x1b[2b", 6), .text = "aaa", .col = 3},
      {.name = "DEL passes", .input = "a\x7f\x1b[2b", .text = "aaa", .col = 3},
      {.name = "a REP after a REP repeats nothing", .input = "a\x1b[b\x1b[2b", .text = "aa", .col = 2},
      {.name = "count 0 is one", .input = "a\x1b[0b", .text = "aa", .col = 2},
      {.name = "count 1", .input = "a\x1b[1b", .text = "aa", .col = 2},
      {.name = "a large count is bounded by the screen",
       .input = "a\x1b[1000b",
       .text = repeated("aaaaaaaaaa\n", 4) + "a",
       .row = 4,
       .col = 1},
      {.name = "the character after a control", .input = "a\r\nb\x1b[2b", .text = "a\nbbb", .row = 1, .col = 3},
      {.name = "with the pen in use",
       .input = "\x1b[44ma\x1b[2b",
       .text = "aaa",
       .col = 3,
       .look = "fg=D4D4D8 bg=60A5FA",
       .look_col = 2},
      {.name = "a character of another set, as shown", .input = "\x1b(0q\x1b[2b", .text = "───", .col = 3},
      {.name = "a single-shifted character", .input = "\x1b*0\x1bNq\x1b[2b", .text = "───", .col = 3},
      {.name = "a wide character", .input = "\xe4\xb8\xad\x1b[2b", .text = "中 中 中", .col = 6},
      {.name = "in insert mode", .input = "abc\x1b[1;2H\x1b[4hX\x1b[2b", .text = "aXXXbc", .col = 4},

      // At the right margin.
      {.name = "wraps at the last column", .input = "012345678a\x1b[2b", .text = "012345678a\naa", .row = 1, .col = 2},
      {.name = "without autowrap stays in the last column",
       .input = "\x1b[?7l01234567ab\x1b[5b",
       .text = "01234567ab",
       .col = 9},
      {.name = "a wide character at the last column wraps whole",
       .input = "123456789\xe4\xb8\xad\x1b[1b",
       .text = "123456789\n中 中",
       .row = 1,
       .col = 4},
      {.name = "wraps at the right side margin to the left one",
       .input = "\x1b[?69h\x1b[2;5s\x1b[1;2Hab\x1b[4b",
       .text = " abbb\n bb",
       .row = 1,
       .col = 3},
  };
  for (const ScreenCase& c : cases) {
    expect_screen(c);
    // The second run cuts each escape sequence and each multibyte character between its bytes, so
    // the character to repeat must be remembered across calls.
    expect_screen(c, testing::Feed::byte_by_byte);
  }
}

// A character with zero-width characters joined to it is repeated whole.
TEST(RepeatTest, JoinedCharactersAreRepeatedWhole) {
  struct Case {
    const char* name;
    std::string input;
    std::string first_row;  // as shown, zero-width characters with their base
  };
  // In the pending wrap case the ten characters fill the row, and the mark still joins the "e" in
  // the last column. The repeated character goes to the second row, so the first one holds a
  // single "e" with its mark. The literals for "e" are split because "e" is a hex digit and would
  // be taken into the escape before it.
  const Case cases[] = {
      {"a combining mark", "e\xcc\x81\x1b[2b",
       "e\xcc\x81"
       "e\xcc\x81"
       "e\xcc\x81"},
      {"two combining marks", "e\xcc\x81\xcc\xa3\x1b[1b",
       "e\xcc\x81\xcc\xa3"
       "e\xcc\x81\xcc\xa3"},
      {"a wide character with a combining mark", "\xe4\xb8\xad\xcc\x81\x1b[1b", "中\xcc\x81中\xcc\x81"},
      {"a combining mark joined after a wrap is pending", "123456789e\xcc\x81\x1b[1b", "123456789e\xcc\x81"},
      {"a combining mark with nothing to join", "\xcc\x81\x1b[2b", ""},
      {"a combining mark after a control", "e\r\xcc\x81\x1b[2b", "e"},
  };
  for (const Case& c : cases) {
    for (const bool bytes : {false, true}) {
      auto model = TerminalModel::with_scrollback(10, 5, 0);
      if (bytes) {
        // Each call gets a single byte, so even the two bytes of one combining mark arrive
        // separately.
        for (const char b : c.input) model.advance(std::string(1, b));
      } else {
        model.advance(c.input);
      }
      const std::string shown = testing::shown_text(model);
      // Only the first row is compared. When there is no newline, find() gives npos and substr()
      // takes the whole text.
      EXPECT_EQ(shown.substr(0, shown.find('\n')), c.first_row) << c.name << (bytes ? " (byte by byte)" : "");
    }
  }
}

}  // namespace
}  // namespace term
