/*
 * Checks the P-256 functions against the published key and signatures of RFC 6979, then against
 * points and scalars at the edge of what is accepted. The point computed from kKey is the base
 * from which the point-form test makes its valid and broken inputs. Expected values stand as hex
 * and are turned into bytes by two small helpers.
 */
#include "companion_client/p256.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto/sha256.h"

namespace companion_client::p256 {
namespace {

std::string unhex(std::string_view hex) {
  std::string out;
  // The k + 1 bound drops an unpaired last digit, so "ABC" gives the single byte 0xAB.
  for (size_t k = 0; k + 1 < hex.size(); k += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16));
  return out;
}

// Takes at most 64 digits, as the copy is not bounded. Fewer digits would fill the array from the
// front and leave zeros at the end.
Scalar scalar_of(std::string_view hex) {
  const std::string bytes = unhex(hex);
  Scalar s{};
  std::copy(bytes.begin(), bytes.end(), s.begin());
  return s;
}

// RFC 6979, appendix A.2.5: P-256 with SHA-256.
const Scalar kKey = scalar_of("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");

TEST(P256, PublicPointOfTheRfcKey) {
  EXPECT_EQ(public_point(kKey), unhex("04"
                                      "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
                                      "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299"));
}

TEST(P256, DeterministicSignaturesMatchRfc6979) {
  struct Case {
    std::string message;
    std::string k;
    std::string r;
    std::string s;
  };
  const Case cases[] = {
      {"sample", "A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60",
       "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test", "D16B6AE827F17175E040871A1C7EC3500192C4C92677336EC2537ACAEE0008E0",
       "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  for (const auto& c : cases) {
    // The nonce is compared on its own first, so a failure here tells a wrong k from wrong
    // signature arithmetic.
    EXPECT_EQ(deterministic_nonce(kKey, crypto::sha256(c.message)), scalar_of(c.k)) << c.message;
    EXPECT_EQ(sign(kKey, c.message), unhex(c.r + c.s)) << c.message;
  }
}

TEST(P256, ReadsEveryPointFormItAccepts) {
  const std::string full = public_point(kKey);
  const std::string x = full.substr(1, 32);
  // Byte 64 is the lowest byte of Y. For this key it is 0x99, which is odd, so the matching
  // compressed prefix is 0x03.
  const bool y_odd = (static_cast<uint8_t>(full[64]) & 1) != 0;
  EXPECT_EQ(read_point(full), full);
  EXPECT_EQ(read_point(std::string(1, y_odd ? '\x03' : '\x02') + x), full);
  // The wrong parity names the other point, which is on the curve too.
  const auto other = read_point(std::string(1, y_odd ? '\x02' : '\x03') + x);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(*other, full);
  // x alone takes the smaller y: the RFC key's y (0x79...) is below p/2.
  EXPECT_EQ(read_point("\x05" + x), full);
  // The other point shares the same x, so the compact form leads back to the first point even
  // though the other one has the larger y.
  EXPECT_EQ(read_point("\x05" + other->substr(1, 32)), full);

  std::string off_curve = full;
  // For a given x just two values of y lie on the curve, and y with its lowest bit flipped is
  // neither of them.
  off_curve[64] = static_cast<char>(off_curve[64] ^ 1);
  EXPECT_EQ(read_point(off_curve), std::nullopt);
  EXPECT_EQ(read_point(full.substr(0, 64)), std::nullopt);
  EXPECT_EQ(read_point("\x06" + full.substr(1)), std::nullopt);
  // A single zero byte is how SEC1 writes the point at infinity.
  EXPECT_EQ(read_point(std::string(1, '\0')), std::nullopt);
  EXPECT_EQ(read_point(""), std::nullopt);
}

TEST(P256, ScalarsMustBeBelowTheOrder) {
  EXPECT_TRUE(valid_scalar(kKey));
  EXPECT_FALSE(valid_scalar(Scalar{}));
  // This is the group order itself, the first value refused at the top of the range. The next line
  // takes one less.
  EXPECT_FALSE(valid_scalar(scalar_of("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551")));
  EXPECT_TRUE(valid_scalar(scalar_of("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632550")));
}

}  // namespace
}  // namespace companion_client::p256
