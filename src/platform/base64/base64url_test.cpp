/*
 * Checks that the URL-safe form survives a round trip at lengths 0 to 69 and that any other
 * spelling of the bytes is refused.
 */
#include "platform/base64/base64url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base64 {
namespace {

TEST(Base64url, RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    const std::string text = encode_url(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(decode_url(text), bytes) << text;
    bytes += static_cast<char>(n * 37 + 250);
  }
  // RFC 4648's own examples, without padding.
  EXPECT_EQ(encode_url("foobar"), "Zm9vYmFy");
  EXPECT_EQ(encode_url("fo"), "Zm8");
  // These two bytes split into 62, 63 and 60, so both characters that differ from standard base64
  // appear.
  EXPECT_EQ(encode_url("\xfb\xff"), "-_8");
}

TEST(Base64url, ReadsStrictly) {
  const std::vector<std::string> refused = {"Zm8=", "Zm9vYg==", "+/8", "Zm9", "Z", "Zm9vY", "Zm 8", "Zm8\n"};
  for (const auto& text : refused) EXPECT_EQ(decode_url(text), std::nullopt) << text;
  EXPECT_EQ(decode_url("Zm8"), "fo");
  EXPECT_EQ(decode_url(""), "");
}

}  // namespace
}  // namespace base64
