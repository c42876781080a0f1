/*
 * Checks the digit conversions both ways, over all byte values, both input types and malformed
 * text.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "platform/text/hex.h"

namespace text {
namespace {

using namespace std::string_literals;

TEST(Hex, EveryByteValueGoesThereAndBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string digits = to_hex(all);
  // 256 bytes at two digits each; the last four bytes therefore start at 504.
  ASSERT_EQ(digits.size(), 512u);
  EXPECT_EQ(digits.substr(0, 8), "00010203");
  EXPECT_EQ(digits.substr(504), "fcfdfeff");
  EXPECT_EQ(from_hex(digits), all);
}

TEST(Hex, BytesAndTextGiveTheSameDigits) {
  const std::array<std::uint8_t, 4> bytes = {0xde, 0xad, 0x0b, 0xef};
  EXPECT_EQ(to_hex(bytes), "dead0bef");
  // The s suffix makes a std::string, which picks the string_view overload; the array above
  // converts to a span.
  EXPECT_EQ(to_hex("\xde\xad\x0b\xef"s), "dead0bef");
  std::string out = "k=";
  append_hex(out, bytes);
  EXPECT_EQ(out, "k=dead0bef");
}

TEST(Hex, ReadsEitherCaseAndRefusesTheRest) {
  struct Case {
    std::string digits;
    std::optional<std::string> bytes;
  };
  // The s suffix keeps the NUL in "\x00\xff"; a plain literal would end there. "0x" has an even
  // length, so it is the x that is refused.
  const Case cases[] = {
      {"", ""s},
      {"00ff", "\x00\xff"s},
      {"AbCd", "\xab\xcd"s},
      {"abc", std::nullopt},
      {"0g", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"0x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(from_hex(c.digits), c.bytes) << c.digits;
  EXPECT_EQ(hex_value('9'), 9);
  EXPECT_EQ(hex_value('F'), 15);
  EXPECT_EQ(hex_value('G'), -1);
  EXPECT_EQ(hex_value('\0'), -1);
}

}  // namespace
}  // namespace text
