/*
 * Walks sample texts with lines() and compares the pieces, showing how line feeds at the end or in
 * a row count.
 */
#include "platform/text/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace text {
namespace {

TEST(Lines, PiecesBetweenLineFeedsWithoutALastEmptyOne) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
  };
  for (const Case& c : cases) {
    // These views point into c.text, which outlives them.
    std::vector<std::string_view> walked;
    for (std::string_view line : lines(c.text)) walked.push_back(line);
    EXPECT_EQ(walked, c.lines) << c.text;
  }
}

}  // namespace
}  // namespace text
