// DECCOLM (mode 3) never changes the width here, but programs send it to
// start from a known screen: it clears the screen (unless DECNCSM, mode
// 95, is set), resets every margin and homes the cursor, both when set and
// when reset.
#include <gtest/gtest.h>

#include <string>

#include "term/terminal_model.h"
#include "term/testing/test_support.h"

namespace term {
namespace {

using testing::expect_screen;
using testing::ScreenCase;

TEST(ColumnModeTest, Table) {
  const ScreenCase cases[] = {
      {.name = "set clears the screen and homes the cursor", .input = "ab\r\ncd\x1b[?3h", .text = ""},
      {.name = "reset clears the screen and homes the cursor", .input = "ab\r\ncd\x1b[?3l", .text = ""},
      {.name = "one of several modes", .input = "ab\x1b[?7;3h", .text = ""},
      {.name = "the width stays",
       .input = "\x1b[?3h"
                "0123456789ab",
       .text = "0123456789\nab",
       .row = 1,
       .col = 2},
      {.name = "a pending wrap is dropped", .input = "0123456789\x1b[?3lx", .text = "x", .col = 1},
      // A line feed on the last row scrolls the whole screen again.
      {.name = "the scroll region is reset",
       .input = "top\x1b[2;3r\x1b[?3l\x1b[1;1Ha\x1b[5;1Hb\n",
       .text = "\n\n\nb",
       .row = 4,
       .col = 1},
      {.name = "the side margins are reset",
       .input = "\x1b[?69h\x1b[3;6s\x1b[?3h\x1b[1;1H"
                "0123456789ab",
       .text = "0123456789\nab",
       .row = 1,
       .col = 2},
      {.name = "the side margins stay available",
       .input = "\x1b[?69h\x1b[?3h\x1b[3;6s\x1b[1;3Habcdef",
       .text = "  abcd\n  ef",
       .row = 1,
       .col = 4},
      {.name = "origin mode: home is the screen's corner, the margins reset",
       .input = "\x1b[2;4r\x1b[?6h\x1b[?3hx\x1b[9;1Hy",
       .text = "x\n\n\n\ny",
       .row = 4,
       .col = 1},
      {.name = "the cleared screen takes the pen's background",
       .input = "ab\x1b[44m\x1b[?3h",
       .text = "",
       .look = "fg=D4D4D8 bg=60A5FA",
       .look_row = 4,
       .look_col = 9},
      {.name = "the alternate screen is cleared, not the primary one",
       .input = "main\x1b[?1049h\x1b[3;3Halt\x1b[?3h\x1b[?1049l",
       .text = "main",
       .col = 4},
      {.name = "on the alternate screen", .input = "main\x1b[?1049halt\x1b[?3l", .text = ""},

      // DECNCSM: the screen is kept; margins and cursor go as before.
      {.name = "DECNCSM keeps the screen",
       .input = "ab\r\ncd\x1b[2;3r\x1b[?95h\x1b[1;2H\x1b[?3h\x1b[5;1H\n",
       .text = "cd",
       .row = 4},
      {.name = "DECNCSM reset clears again", .input = "\x1b[?95h\x1b[?95lab\x1b[?3h", .text = ""},
      {.name = "DECSTR keeps DECNCSM", .input = "\x1b[?95h\x1b[!pab\x1b[?3h", .text = "ab"},
      {.name = "RIS forgets DECNCSM",
       .input = "\x1b[?95h\x1b"
                "cab\x1b[?3h",
       .text = ""},
  };
  for (const ScreenCase& c : cases) expect_screen(c);
}

TEST(ColumnModeTest, Replies) {
  struct Reply {
    const char* name;
    std::string input;
    std::string reply;
  };
  const Reply cases[] = {
      // The width never changes: the mode reads as reset even once set.
      {"DECCOLM reads as reset", "\x1b[?3h\x1b[?3$p", "\x1b[?3;2$y"},
      {"DECNCSM set", "\x1b[?95h\x1b[?95$p", "\x1b[?95;1$y"},
      {"DECNCSM reset", "\x1b[?95$p", "\x1b[?95;2$y"},
      {"scroll region after DECCOLM", "\x1b[2;4r\x1b[?3h\x1bP$qr\x1b\\", "\x1bP1$r1;5r\x1b\\"},
      {"side margins after DECCOLM", "\x1b[?69h\x1b[3;6s\x1b[?3l\x1bP$qs\x1b\\", "\x1bP1$r1;10s\x1b\\"},
  };
  for (const Reply& c : cases) {
    auto model = TerminalModel::with_scrollback(10, 5, 0);
    EXPECT_EQ(model.advance(c.input).reply, c.reply) << c.name;
  }
}

}  // namespace
}  // namespace term
