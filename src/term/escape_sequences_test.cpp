// One table of escape-sequence cases: output in, screen text, cursor and
// the look of one cell out (test_support.h runs them).
#include <gtest/gtest.h>

#include <string>

#include "term/terminal_model.h"
#include "term/testing/test_support.h"

namespace term {
namespace {

using testing::expect_screen;
using testing::repeated;
using testing::ScreenCase;
using Case = ScreenCase;

// The look of a cell written with no attributes names just the foreground. A background is listed
// where a cell has one, as in the EL case, whose erased cells read `fg=D4D4D8 bg=60A5FA`.
const std::string kDefaultLook = "fg=D4D4D8";

// Positions inside the sequences count from 1, row and col from 0: after `CSI 3;3 H` the cursor is
// at row 2, col 2. Cases that name no size run on 10 columns and 5 rows, which is why `CSI 99;99
// H` ends at row 4, col 9. Where a case leaves out row or col, the cursor ends at 0 there. In the
// expected text the second column of a wide character reads as a space, while blank cells at the
// end of a row and blank rows at the end of the screen are left out.
TEST(EscapeSequencesTest, Table) {
  // A hex escape in a C++ literal takes in every hex digit that follows, so an input is split into
  // adjacent literals where the next character is one: `\x1b` before 7, 8 or c, `\x9b` before b.
  // Joined, ESC and 7 would become the single escape 0x1b7. Characters that are no hex digits,
  // such as the [ of CSI or the M of reverse index, need no split.
  const Case cases[] = {
      // REP with nothing before it once spun for ever; after a wide
      // character it repeated too few times.
      {.name = "REP with nothing before it does nothing", .input = "\x1b[b", .text = ""},
      {.name = "REP with nothing before it, then text", .input = "\x1b[5bab", .text = "ab", .col = 2},
      {.name = "REP repeats the last character", .input = "ab\x1b[3b", .text = "abbbb", .col = 5},
      {.name = "REP after a wide character", .input = "\xe4\xb8\xad\x1b[2bX", .text = "中 中 中 X", .col = 7},
      {.name = "REP wraps like text", .input = "a\x1b[11b", .text = "aaaaaaaaaa\naa", .row = 1, .col = 2},
      {.name = "REP of a huge count is bounded",
       .input = "a\x1b[65535b",
       .text = repeated("aaaaaaaaaa\n", 4) + "a",
       .row = 4,
       .col = 1},

      // Widths agree with the C library: emoji of Unicode 10 and later are
      // wide, U+1F93B and U+1F946 narrow.
      {.name = "test tube is two columns", .input = "\xf0\x9f\xa7\xaa|", .text = "🧪 |", .col = 3},
      {.name = "newer emoji are two columns each",
       .input = "\xf0\x9f\xa5\xb3\xf0\x9f\xab\xa0\xf0\x9f\x9f\xa2\xf0\x9f\x9f\xa9",
       .text = "🥳 🫠 🟢 🟩",
       .col = 8,
       .cols = 12},
      {.name = "modern pentathlon and fencing medal are one column",
       .input = "\xf0\x9f\xa4\xbb\xf0\x9f\xa5\x86|",
       .text = "🤻🥆|",
       .col = 3},
      {.name = "CJK is two columns", .input = "\xe4\xb8\xad|", .text = "中 |", .col = 3},
      {.name = "combining mark joins its base", .input = "e\xcc\x81|", .text = "e|", .col = 2},
      {.name = "combining mark at the line start is dropped", .input = "\xcc\x81x", .text = "x", .col = 1},
      {.name = "wide character at the last column wraps",
       .input = "123456789\xe4\xb8\xad",
       .text = "123456789\n中",
       .row = 1,
       .col = 2},

      // C1 code points written as UTF-8 are no controls and show nothing.
      {.name = "U+0080 shows nothing",
       .input = "abc\xc2\x80"
                "def",
       .text = "abcdef",
       .col = 6},
      {.name = "U+009B does not start a sequence",
       .input = "\xc2\x9b"
                "31mx",
       .text = "31mx",
       .col = 4,
       .look = "fg=D4D4D8",
       .look_col = 3},
      {.name = "raw C1 byte is a replacement character",
       .input = "a\x9b"
                "b",
       .text = "a\xef\xbf\xbd"
               "b",
       .col = 3},

      // Cursor movement keeps to the scroll margins when inside them.
      {.name = "CUU stops at the top margin",
       .input = "\x1b[5;10r\x1b[7;1H\x1b[20Ax\x1b[r",
       .text = "\n\n\n\nx",
       .cols = 20,
       .rows = 12},
      {.name = "CUU above the region goes to the top",
       .input = "\x1b[5;10r\x1b[3;1H\x1b[20Ax",
       .text = "x",
       .col = 1,
       .cols = 20,
       .rows = 12},
      {.name = "CUD stops at the bottom margin",
       .input = "\x1b[5;10r\x1b[7;1H\x1b[20Bx",
       .text = "\n\n\n\n\n\n\n\n\nx",
       .row = 9,
       .col = 1,
       .cols = 20,
       .rows = 12},
      {.name = "CUD below the region goes to the bottom",
       .input = "\x1b[5;10r\x1b[11;1H\x1b[20Bx",
       .text = repeated("\n", 11) + "x",
       .row = 11,
       .col = 1,
       .cols = 20,
       .rows = 12},
      {.name = "CPL stops at the top margin",
       .input = "\x1b[5;10r\x1b[7;5H\x1b[20Fx",
       .text = "\n\n\n\nx",
       .row = 4,
       .col = 1,
       .cols = 20,
       .rows = 12},
      {.name = "CNL stops at the bottom margin",
       .input = "\x1b[2;3r\x1b[2;5H\x1b[9Ex",
       .text = "\n\nx",
       .row = 2,
       .col = 1},
      {.name = "DECSTBM homes the cursor", .input = "ab\x1b[2;4r", .text = "ab"},
      {.name = "origin mode counts from the margins",
       .input = "\x1b[2;4r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy",
       .text = "\nx\n\ny",
       .row = 3,
       .col = 1},
      {.name = "line feed scrolls only the region",
       .input = "top\x1b[2;3r\x1b[2;1Ha\r\nb\r\nc\x1b[5;1Hbottom",
       .text = "top\nb\nc\n\nbottom",
       .row = 4,
       .col = 6},
      {.name = "reverse index at the top margin scrolls down",
       .input = "a\r\nb\r\nc\x1b[2;3r\x1b[2;1H\x1bMx",
       .text = "a\nx\nb",
       .row = 1,
       .col = 1},
      {.name = "CUP with the row left out, after another sequence",
       .input = "\x1b[3;3H\x1b[;5Hx",
       .text = "    x",
       .col = 5},
      {.name = "CUP clamps to the screen", .input = "\x1b[99;99Hx", .text = "\n\n\n\n         x", .row = 4, .col = 9},
      {.name = "CHA and VPA", .input = "\x1b[3Gx\x1b[2dy", .text = "  x\n   y", .row = 1, .col = 4},
      {.name = "CUF stops at the edge", .input = "\x1b[20Cx", .text = "         x", .col = 9},
      {.name = "backspace from a pending wrap", .input = "0123456789\bX", .text = "01234567X9", .col = 9},
      {.name = "CR LF after a full row makes no blank row",
       .input = "0123456789\r\nx",
       .text = "0123456789\nx",
       .row = 1,
       .col = 1},

      // Insert mode moves the rest of the row by the character's width.
      {.name = "insert mode with a wide character",
       .input = "abcdef\x1b[1;3H\x1b[4h\xe4\xb8\xad\x1b[4l",
       .text = "ab中 cdef",
       .col = 4},
      {.name = "insert mode with ASCII", .input = "abc\x1b[1;2H\x1b[4hXY\x1b[4l", .text = "aXYbc", .col = 3},
      {.name = "insert mode pushes text off the row",
       .input = "0123456789\x1b[1;1H\x1b[4hab",
       .text = "ab01234567",
       .col = 2},
      {.name = "ICH", .input = "abcdef\x1b[1;3H\x1b[2@", .text = "ab  cdef", .col = 2},
      {.name = "DCH on the right half of a wide character",
       .input = "\xe4\xb8\xad\xe6\x96\x87\x1b[1;2H\x1b[P",
       .text = " 文",
       .col = 1},
      {.name = "ECH", .input = "abcdef\x1b[1;2H\x1b[3X", .text = "a   ef", .col = 1},

      // Mode 47 switches buffers without saving the cursor; 1047 clears the
      // alternate screen when leaving it; 1049 saves and restores the cursor.
      {.name = "mode 47", .input = "main\x1b[?47halt\x1b[?47lback", .text = "main   back", .col = 11, .cols = 20},
      {.name = "mode 47 keeps the alternate screen",
       .input = "\x1b[?47halt\x1b[?47l\x1b[?47h",
       .text = "alt",
       .col = 3},
      {.name = "mode 1047 clears it when leaving", .input = "\x1b[?1047halt\x1b[?1047l\x1b[?47h", .text = "", .col = 3},
      {.name = "mode 1049 restores the cursor",
       .input = "main\x1b[?1049h\x1b[3;3Halt\x1b[?1049lX",
       .text = "mainX",
       .col = 5},
      {.name = "mode 1049 starts blank", .input = "\x1b[?1049hold\x1b[?1049l\x1b[?1049h", .text = ""},

      // Without autowrap a wide character that does not fit is dropped.
      {.name = "no autowrap: a wide character at the last column",
       .input = "\x1b[?7l" + std::string(99, 'a') +
                "\xe4\xb8\xad"
                "y\x1b[?7h",
       .text = std::string(99, 'a') + "y",
       .col = 99,
       .cols = 100},
      {.name = "no autowrap: text stays on the last column",
       .input = "\x1b[?7l0123456789abc",
       .text = "012345678c",
       .col = 9},
      {.name = "autowrap again", .input = "\x1b[?7l\x1b[?7h0123456789ab", .text = "0123456789\nab", .row = 1, .col = 2},

      // DECSC and DECRC keep the character sets, the pen and the place.
      {.name = "DECRC restores the character set",
       .input = "\x1b(0\x1b"
                "7\x1b(Bq\x1b"
                "8q",
       .text = "─",
       .col = 1},
      {.name = "DECRC restores the place and pen",
       .input = "\x1b[2;3H\x1b[1;31m\x1b"
                "7\x1b[0m\x1b[HX\x1b"
                "8Y",
       .text = "X\n  Y",
       .row = 1,
       .col = 3,
       .look = "bold fg=F87171",
       .look_row = 1,
       .look_col = 2},
      {.name = "DECRC without DECSC goes home",
       .input = "ab\x1b"
                "8c",
       .text = "cb",
       .col = 1},
      {.name = "line drawing set", .input = "\x1b(0lqk\x1b(Bq", .text = "┌─┐q", .col = 4},
      {.name = "SO and SI switch to G1 and back", .input = "\x1b)0\x0eq\x0fq", .text = "─q", .col = 2},
      {.name = "single shift lasts one character", .input = "\x1b*0\x1bNqq", .text = "─q", .col = 2},
      {.name = "UK set", .input = "\x1b(A#\x1b(B#", .text = "£#", .col = 2},

      // Tabs.
      {.name = "tab stops every eight columns", .input = "\tx\tY", .text = "        x       Y", .col = 17, .cols = 20},
      {.name = "HTS and TBC", .input = "\x1b[3g\x1b[1;4H\x1bH\x1b[1;1H\tx", .text = "   x", .col = 4},
      {.name = "CHT and CBT", .input = "\x1b[2Ix\x1b[Zy", .text = "                y", .col = 17, .cols = 20},

      // Erasing and editing lines.
      {.name = "IL inside the region", .input = "a\r\nb\r\nc\x1b[1;2r\x1b[1;1H\x1b[L", .text = "\na\nc"},
      {.name = "IL outside the region does nothing",
       .input = "a\r\nb\r\nc\x1b[1;2r\x1b[3;1H\x1b[L",
       .text = "a\nb\nc",
       .row = 2},
      {.name = "DL", .input = "a\r\nb\r\nc\x1b[2;1H\x1b[M", .text = "a\nc", .row = 1},
      {.name = "SU and SD", .input = "a\r\nb\r\nc\x1b[S\x1b[2T", .text = "\n\nb\nc", .row = 2, .col = 1},
      {.name = "EL with a background colour",
       .input = "ab\x1b[44m\x1b[1;2H\x1b[K",
       .text = "a",
       .col = 1,
       .look = "fg=D4D4D8 bg=60A5FA",
       .look_col = 5},
      {.name = "selective erase keeps protected cells",
       .input = "\x1b[1\"qab\x1b[0\"qcd\x1b[1;1H\x1b[?2K",
       .text = "ab"},
      {.name = "DECALN fills the screen", .input = "\x1b[2;3r\x1b#8", .text = "EEE\nEEE", .cols = 3, .rows = 2},

      // Side margins.
      {.name = "text wraps at the right margin",
       .input = "\x1b[?69h\x1b[3;6s\x1b[1;3Habcdefg",
       .text = "  abcd\n  efg",
       .row = 1,
       .col = 5},
      {.name = "side margins need mode 69", .input = "\x1b[3;6sx", .text = "x", .col = 1},
      {.name = "ICH stays inside the margins",
       .input = "abcdefgh\x1b[?69h\x1b[2;5s\x1b[1;2H\x1b[@",
       .text = "a bcdfgh",
       .col = 1},

      // Modes and attributes.
      {.name = "new-line mode", .input = "\x1b[20hab\ncd", .text = "ab\ncd", .row = 1, .col = 2},
      {.name = "hidden cursor stays where it is", .input = "ab\x1b[?25l\x1b[?25h", .text = "ab", .col = 2},
      {.name = "SGR attributes",
       .input = "\x1b[1;3;4;9;2;38;5;196;48;2;1;2;3mX",
       .text = "X",
       .col = 1,
       .look = "bold italic underline strike dim fg=FF0000 bg=010203"},
      {.name = "SGR 22 clears bold and dim", .input = "\x1b[1;2m\x1b[22mX", .text = "X", .col = 1, .look = "fg=D4D4D8"},
      {.name = "SGR 0 keeps protection", .input = "\x1b[1\"q\x1b[0mab\x1b[1;1H\x1b[?K", .text = "ab"},
      {.name = "bright colours", .input = "\x1b[91;104mX", .text = "X", .col = 1, .look = "fg=FCA5A5 bg=93C5FD"},
      {.name = "soft reset leaves the text",
       .input = "ab\x1b[1m\x1b[!pc",
       .text = "abc",
       .col = 3,
       .look = "fg=D4D4D8",
       .look_col = 2},
      {.name = "full reset clears the screen",
       .input = "ab\x1b[31m\x1b"
                "cc",
       .text = "c",
       .col = 1,
       .look = "fg=D4D4D8"},
      {.name = "unknown sequences are ignored",
       .input = "a\x1b[5;6~b\x1b[>4;1m\x1b[?1;2;3zc\x1b%Gd",
       .text = "abcd",
       .col = 4},
  };
  // Each case counts on a fresh terminal: the origin mode case leaves its mode and region set, yet
  // the next one addresses row 5 of the screen. The huge REP is told apart by its last row: run in
  // full, 65536 letters would leave 65536 mod 10 = 6 there, while the expected single `a` means
  // the count was cut to a multiple of ten. A full row leaves the cursor on its last column with
  // the wrap pending, so backspace goes from 9 to 8 and X gives `01234567X9`.
  for (const Case& c : cases) expect_screen(c);
}

// Four lines on a screen of two rows: `1` and `2` go into the history, `3` and `4` stay. ED 3 must
// empty the history, bring the view back to the bottom and leave the screen rows alone.
TEST(EscapeSequencesTest, EraseScrollbackClearsTheHistoryOnly) {
  auto model = TerminalModel::with_scrollback(10, 2, 100);
  // Of the three line feeds the first just moves down; the other two scroll, and each pushes one
  // line. Without the CR every digit would start one column further right.
  model.advance("1\r\n2\r\n3\r\n4");
  // Proves the setup: with an empty history here, the check for 0 after the erase would show
  // nothing.
  EXPECT_EQ(model.history_size(), 2u);
  // Takes the view off the bottom. With an offset of 0 from the start, the check on
  // display_offset() below would pass whatever the erase did.
  model.scroll(2);
  model.advance("\x1b[3J");
  EXPECT_EQ(model.history_size(), 0u);
  // The offset counts lines back into the history, so with none left 0 is the one valid value; a
  // kept 2 would point at lines that are gone.
  EXPECT_EQ(model.display_offset(), 0u);
  EXPECT_EQ(model.screen_text(), "3\n4");
}

// Cursor reports count from 1: `ab` leaves the cursor at col 2, reported as `1;3`. In origin mode
// they count from the top margin: with region 2;4, `CSI 2;3 H` puts the cursor on screen row 3,
// yet the answer is `2;3`. A mode request is answered with 1 for set, 2 for reset and 0 for an
// unknown mode. A setting request gets `1$r` and the setting, or `0$r` with nothing after it.
TEST(EscapeSequencesTest, Replies) {
  // The initialisers below name no fields, so their order counts: with input and reply swapped
  // they would still compile.
  struct Reply {
    const char* name;
    std::string input;
    std::string reply;
  };
  // The pen answer lists what is in force, not what was sent: `38;2;1;2;3;95` sets the foreground
  // twice, 95 replaces the direct colour, and `95` alone comes back. A setting is asked for by the
  // end of its own sequence, so the space in ` q` belongs to the request. ESC and a backslash
  // close both requests and answers.
  const Reply cases[] = {
      {"cursor position in origin mode", "\x1b[2;4r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
      {"extended cursor position", "ab\x1b[?6n", "\x1b[?1;3R"},
      {"secondary attributes", "\x1b[>c", "\x1b[>0;100;0c"},
      {"mode set", "\x1b[?7$p", "\x1b[?7;1$y"},
      {"mode reset", "\x1b[?7l\x1b[?7$p", "\x1b[?7;2$y"},
      {"ANSI insert mode", "\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
      {"alternate screen mode", "\x1b[?1049h\x1b[?1049$p", "\x1b[?1049;1$y"},
      {"unknown mode", "\x1b[?9999$p", "\x1b[?9999;0$y"},
      {"pen", "\x1b[1;4;38;5;100;41m\x1bP$qm\x1b\\", "\x1bP1$r1;4;38;5;100;41m\x1b\\"},
      {"pen with colour", "\x1b[38;2;1;2;3;95m\x1bP$qm\x1b\\", "\x1bP1$r95m\x1b\\"},
      {"scroll region", "\x1b[2;4r\x1bP$qr\x1b\\", "\x1bP1$r2;4r\x1b\\"},
      {"cursor style", "\x1b[5 q\x1bP$q q\x1b\\", "\x1bP1$r5 q\x1b\\"},
      {"unknown setting", "\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\"},
  };
  for (const Reply& c : cases) {
    // Modes and the cursor outlive a sequence, so each case gets its own model. On a shared one
    // the second case would start at `2;3` in origin mode and report `2;5` instead of `1;3`. Five
    // rows leave room for the region 2;4.
    auto model = TerminalModel::with_scrollback(10, 5, 0);
    // The whole reply to the one advance() call is compared, so a surplus answer fails as well.
    // EXPECT_EQ lets the loop go on after a mismatch, and the name tells which case it was.
    EXPECT_EQ(model.advance(c.input).reply, c.reply) << c.name;
  }
}

}  // namespace
}  // namespace term
