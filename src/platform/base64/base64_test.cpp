/*
 * Pins the encoder to known texts, then runs both decoders over tables of accepted and refused
 * input, where nullopt means refused. The last test sends every byte value through the encoder and
 * both decoders.
 */
#include "platform/base64/base64.h"

#include <gtest/gtest.h>

namespace base64 {
namespace {

TEST(Base64, WritesTheStandardPaddedForm) {
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("f"), "Zg==");
  EXPECT_EQ(encode("fo"), "Zm8=");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  // The explicit length keeps the zero byte, at which a plain literal would end. These bytes also
  // reach "/", the last character of the alphabet.
  EXPECT_EQ(encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(Base64, ReadsOnlyTheStrictForm) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9vYmFy", "foobar"},
      {"Zg", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zh==", std::nullopt},
      {"Zm9=", std::nullopt},
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zm9v\n", std::nullopt},
      {"Zm-v", std::nullopt},
      {"Zm_v", std::nullopt},
      {"Zm=v", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_strict(c.text), c.bytes) << c.text;
}

// "Zh" carries 12 bits: the first eight are "f" and the last four are dropped, though the strict
// form refuses them.
TEST(Base64, ReadsWhatProgramsSendLeniently) {
  const struct {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},    {"Zg==", "f"},          {"Zg", "f"},           {"Zm8", "fo"},
      {"Zh", "f"},            {"Zm9vYmFy", "foobar"}, {"Z", std::nullopt},   {"Zm9vY", std::nullopt},
      {"Zm 9v", std::nullopt}, {"Zm9v\n", std::nullopt}, {"Zm-v", std::nullopt}, {"Zm=v", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_lenient(c.text), c.bytes) << c.text;
}

TEST(Base64, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Dropping 0 to 6 leading bytes leaves lengths 256 down to 250, so each remainder modulo three,
  // and with it each padding, is met.
  for (std::size_t n = 0; n < 7; ++n) {
    EXPECT_EQ(decode_strict(encode(all.substr(n))), all.substr(n));
    EXPECT_EQ(decode_lenient(encode(all.substr(n))), all.substr(n));
  }
}

}  // namespace
}  // namespace base64
