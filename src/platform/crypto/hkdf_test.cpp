/*
 * Checks both HKDF steps separately and then together against published results, so a mismatch
 * shows which step broke. A last test asks for the longest output allowed.
 */
#include "platform/crypto/hkdf.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/hex.h"

namespace crypto {
namespace {

std::string bytes(std::string_view hex) { return text::from_hex(hex).value(); }

// The end is exclusive: counting(0x00, 0x50) gives the 80 bytes 0x00 to 0x4f.
std::string counting(int from, int to) {
  std::string out;
  for (int b = from; b < to; ++b) out += static_cast<char>(b);
  return out;
}

// RFC 5869 cases 1 to 3 (the third without salt or info, which the sync and
// relay keys derive with).
struct Vector {
  // The inputs are raw bytes, while the two expected results below stay hex and are compared as
  // text.
  std::string ikm;
  std::string salt;
  std::string info;
  std::size_t length;
  std::string_view prk_hex;
  std::string_view okm_hex;
};

TEST(Hkdf, MatchesThePublishedVectors) {
  // At 32 bytes a block, 42 bytes take two blocks and 82 take three, so both the chaining of
  // blocks and the cutting of the last one are covered.
  const Vector vectors[] = {
      {std::string(22, '\x0b'), bytes("000102030405060708090a0b0c"), bytes("f0f1f2f3f4f5f6f7f8f9"), 42,
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {counting(0x00, 0x50), counting(0x60, 0xb0), counting(0xb0, 0x100), 82,
       "06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244",
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c"
       "59045a99cac7827271cb41c65e590e09da3275600c2f09b8367793a9aca3db71"
       "cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {std::string(22, '\x0b'), "", "", 42, "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Vector& v : vectors) {
    const std::string prk = hkdf_extract(v.salt, v.ikm);
    EXPECT_EQ(text::to_hex(prk), v.prk_hex);
    EXPECT_EQ(text::to_hex(hkdf_expand(prk, v.info, v.length)), v.okm_hex);
    EXPECT_EQ(text::to_hex(hkdf_sha256(v.ikm, v.salt, v.info, v.length)), v.okm_hex);
    // A shorter output is the longer one's start.
    EXPECT_EQ(text::to_hex(hkdf_sha256(v.ikm, v.salt, v.info, 7)), v.okm_hex.substr(0, 14));
  }
}

// 255 blocks of 32 bytes are 8160 bytes, which takes the block counter to 255, the last value one
// byte can hold.
TEST(Hkdf, TheLongestOutputIsWhole) {
  EXPECT_EQ(hkdf_sha256("secret", "", "label", kHkdfMaxLength).size(), kHkdfMaxLength);
}

}  // namespace
}  // namespace crypto
