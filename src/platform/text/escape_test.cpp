#include "platform/text/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace text {
namespace {

using namespace std::string_literals;

template <EscapeStyle Style>
std::string escaped(std::string_view bytes) {
  std::string out;
  append_escaped<Style>(out, bytes);
  return out;
}

// Each kind of byte in both styles: the two quotings share the loop, not
// their words.
TEST(Escape, EachStyleKeepsItsOwnWords) {
  struct Case {
    std::string bytes;
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {"plain text", "plain text", "plain text"},
      {"\"\\", R"(\"\\)", R"(\"\\)"},
      {"\n\r\t", R"(\n\r\t)", R"(\n\r\t)"},
      {"\b\f", R"(\b\f)", R"(\u{8}\u{c})"},
      {"\0"s, R"(\u0000)", R"(\0)"},
      {"\x01\x1f", R"(\u0001\u001f)", R"(\u{1}\u{1f})"},
      {"\x7f", "\x7f", R"(\u{7f})"},
      {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},      // whole UTF-8 passes in both
      {"a\xff!", "a\xEF\xBF\xBD!", "a\xff!"},    // broken: replaced in JSON only
      {"\xe2\x82", "\xEF\xBF\xBD", "\xe2\x82"},  // cut short at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped<kJsonEscapes>(c.bytes), c.json) << c.message;
    EXPECT_EQ(escaped<kMessageEscapes>(c.bytes), c.message) << c.message;
  }
}

}  // namespace
}  // namespace text
