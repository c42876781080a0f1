/*
 * Checks line cutting from the top and from the bottom against one table, then trimming, lower
 * case and character counts on text beyond ASCII. Both walks must give equal lines in equal order,
 * so a change made to only one of them fails here.
 */
#include "attention/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace attention {
namespace {

// Puts each line at the front, so the bottom-up walk comes out top first and compares directly
// with lines().
std::vector<std::string_view> from_bottom(std::string_view text) {
  std::vector<std::string_view> out;
  LinesFromBottom walk(text);
  while (auto line = walk.next()) out.insert(out.begin(), *line);
  return out;
}

TEST(AttentionLines, CutAtLineFeedsBothWays) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\r", {"a", "b\r"}},  // only a carriage return before a line feed goes
      {"\n\nx", {"", "", "x"}},
      {"a\r\r\nb", {"a\r", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines(c.text), c.expected) << c.text;
    EXPECT_EQ(from_bottom(c.text), c.expected) << c.text;
  }
}

TEST(AttentionLines, UnicodeWhiteSpaceAndLowerCase) {
  EXPECT_EQ(trim("\u3000 \t a b\u00A0\n"), "a b");
  EXPECT_EQ(trim_start("  a  "), "a  ");
  EXPECT_EQ(trim_end("  a \u2029"), "  a");
  EXPECT_EQ(lower("Do You WANT"), "do you want");
  EXPECT_EQ(lower("\u00C9T\u00C9 \u0130"), "\u00E9t\u00E9 i\u0307");
  EXPECT_EQ(lower("bad \xFF byte \xE3\x80"), "bad \xFF byte \xE3\x80");
  EXPECT_EQ(first_chars("\u00E9a\u4E2Db", 3), "\u00E9a\u4E2D");
  EXPECT_EQ(char_count("\u00E9a\u4E2Db"), 4u);
  EXPECT_EQ(file_name_of("C:\\src\\lib/a.rs"), "a.rs");
  EXPECT_EQ(file_name_of("dir/"), "");
}

}  // namespace
}  // namespace attention
