/*
 * Checks the plain text the model gives for its screen. text_of feeds an output string to a fresh
 * model without scrollback, and a table of cases compares the result with the expected rows,
 * joined by newlines. The last test scrolls back and switches to the alternate screen to show that
 * the text follows the live screen, not the view.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/terminal_model.h"

namespace term {
namespace {

std::string text_of(std::string_view output, std::uint16_t cols = 10, std::uint16_t rows = 5) {
  auto model = TerminalModel::with_scrollback(cols, rows, 0);
  model.advance(output);
  return model.screen_text();
}

TEST(ScreenTextTest, Rows) {
  struct Case {
    const char* name;
    std::string output;
    std::string expected;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: \xad
  // directly before b would be read as one longer escape.
  const Case cases[] = {
      {"empty screen", "", ""},
      {"blank rows at the end go", "ab   \r\n", "ab"},
      {"blank rows in between stay", "a\r\n\r\n\r\nb", "a\n\n\nb"},
      {"leading blanks stay", "\x1b[2;4Hx", "\n   x"},
      {"wide character and its filler",
       "\xe4\xb8\xad"
       "b",
       "\xe4\xb8\xad b"},
      {"zero-width characters left out",
       "e\xcc\x81"
       "f",
       "ef"},
      {"hidden text is still text", "\x1b[8msecret", "secret"},
      {"soft-wrapped rows are separate rows", "0123456789ab", "0123456789\nab"},
      {"unicode white space ends no row", "a\xc2\xa0\xe3\x80\x80\r\nb", "a\nb"},
      {"unicode white space inside a row stays",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"erased cells are blank", "abcdef\x1b[3G\x1b[K", "ab"},
      {"coloured blanks at the end are blank", "x\x1b[41m    \x1b[0m", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.output), c.expected) << c.name;
}

TEST(ScreenTextTest, AlwaysTheLiveScreen) {
  auto model = TerminalModel::with_scrollback(10, 2, 100);
  // Four lines on two rows put 1 and 2 in the history.
  model.advance("1\r\n2\r\n3\r\n4");
  model.scroll(2);
  EXPECT_EQ(model.screen_text(), "3\n4");
  model.advance("\x1b[?1049h\x1b[Halt");
  EXPECT_EQ(model.screen_text(), "alt");
}

}  // namespace
}  // namespace term
