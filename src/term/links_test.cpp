/*
 * Checks which address is found under a given cell, using snapshots made by running real terminal
 * output through the terminal model. Wrapping, wide characters and explicit hyperlinks therefore
 * reach the search as the model stores them, not as hand-built runs. Each case names a cell and
 * the address expected there, or nullopt for none.
 */
#include "term/links.h"

#include <gtest/gtest.h>

#include <string>

#include "term/terminal_model.h"

namespace term {
namespace {

// Feeds the output to a new model and returns its snapshot. The default screen of 40 by 3 makes
// row 3 and column 45 in the table fall outside.
snapshot::Snapshot snap_of(std::string_view output, std::uint16_t cols = 40, std::uint16_t rows = 3) {
  auto model = TerminalModel::with_scrollback(cols, rows, 0);
  model.advance(output);
  snapshot::Snapshot s;
  model.snapshot(s);
  return s;
}

TEST(LinkAtTest, Cases) {
  struct Case {
    const char* name;
    // Raw output, escape sequences included, so columns must be counted without the bytes of a
    // hyperlink sequence.
    std::string output;
    std::uint16_t row;
    std::uint16_t col;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"plain address", "see https://example.com/a ok", 0, 10, "https://example.com/a"},
      {"on the scheme", "see https://example.com/a ok", 0, 4, "https://example.com/a"},
      {"http", "http://x.org", 0, 0, "http://x.org"},
      {"explicit hyperlink", "\x1b]8;;https://docs.example/\x07read me\x1b]8;;\x07", 0, 5, "https://docs.example/"},
      {"balanced parentheses then a period", "https://en.wiki/Foo_(bar).", 0, 22, "https://en.wiki/Foo_(bar)"},
      {"wrapped in parentheses", "(https://example.com/x)", 0, 10, "https://example.com/x"},
      {"comma after the address", "https://example.com/x, then", 0, 21, std::nullopt},
      {"address before a comma", "https://example.com/x, then", 0, 5, "https://example.com/x"},
      {"square brackets", "[https://example.com/[1]]", 0, 3, "https://example.com/[1]"},
      {"lone scheme", "http:// rest", 0, 2, std::nullopt},
      {"other scheme", "ftp://example.com", 0, 8, std::nullopt},
      {"letters joined before the scheme", "xhttps://example.com", 0, 0, std::nullopt},
      {"not an address character", "https://example.com here", 0, 19, std::nullopt},
      {"row beyond the snapshot", "https://example.com", 3, 0, std::nullopt},
      {"column beyond the row", "https://example.com", 0, 45, std::nullopt},
      {"query and fragment", "go https://e.com/p?q=1&r=2#top!", 0, 8, "https://e.com/p?q=1&r=2#top"},
  };
  for (const Case& c : cases) EXPECT_EQ(links::link_at(snap_of(c.output), c.row, c.col), c.expected) << c.name;
}

TEST(LinkAtTest, AddressBrokenOverTwoRows) {
  const auto snap = snap_of("xx https://example.com/long/path", 20);
  const std::string whole = "https://example.com/long/path";
  EXPECT_EQ(links::link_at(snap, 0, 5), whole);
  EXPECT_EQ(links::link_at(snap, 1, 3), whole);
}

TEST(LinkAtTest, LastSchemeBeforeTheCell) {
  // The second scheme starts at column 14. Column 3 lies before it and gets the whole text; column
  // 25 lies after it and gets the second address alone.
  const auto snap = snap_of("https://a.com/https://b.com/x");
  EXPECT_EQ(links::link_at(snap, 0, 3), "https://a.com/https://b.com/x");
  EXPECT_EQ(links::link_at(snap, 0, 25), "https://b.com/x");
}

TEST(LinkAtTest, WideCharactersKeepColumns) {
  // The two wide characters fill columns 0 to 3 and the space column 4, so the address starts at
  // column 5 and column 8 is its "p".
  const auto snap = snap_of("\xe4\xb8\xad\xe6\x96\x87 https://example.com");
  EXPECT_EQ(links::link_at(snap, 0, 8), "https://example.com");
}

}  // namespace
}  // namespace term
