/*
 * Compares derived keys and signatures with the RFC's vectors, then changes the message, the key
 * and the signature one at a time and expects each to be refused.
 */
#include "platform/crypto/ed25519.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/text/hex.h"

namespace crypto::ed25519 {
namespace {

// The hex must not decode to more bytes than Array holds, as the copy is bounded by the source
// alone. Fewer would leave zeros at the end.
template <typename Array>
Array array_of(std::string_view hex) {
  const std::string bytes = text::from_hex(hex).value();
  Array out{};
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(out.data()));
  return out;
}

// RFC 8032 section 7.1, tests 1 and 2.
struct Vector {
  std::string_view seed;
  std::string_view public_key;
  std::string_view message;
  std::string_view signature;
};

const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

TEST(Ed25519, MatchesThePublishedVectors) {
  for (const Vector& v : kVectors) {
    // Seed and PublicKey are the same array type, so the compiler will not notice if the two are
    // swapped.
    const auto seed = array_of<Seed>(v.seed);
    const auto key = array_of<PublicKey>(v.public_key);
    const std::string message = text::from_hex(v.message).value();
    EXPECT_EQ(public_of(seed), key);
    const auto signature = sign(seed, message);
    ASSERT_TRUE(signature) << signature.error().text();
    // Ed25519 signatures are deterministic, with no random part, so the exact bytes can be
    // compared.
    EXPECT_EQ(text::to_hex(*signature), v.signature);
    EXPECT_TRUE(verify(key, message, *signature));
  }
}

TEST(Ed25519, AnotherMessageKeyOrSignatureDoesNotVerify) {
  const Vector& v = kVectors[1];
  const auto key = array_of<PublicKey>(v.public_key);
  const std::string signature = text::from_hex(v.signature).value();
  // The vector signs the single byte 0x72, which is "r"; "s" differs from it in one bit.
  EXPECT_FALSE(verify(key, "s", signature));
  EXPECT_FALSE(verify(array_of<PublicKey>(kVectors[0].public_key), "\x72", signature));
  std::string changed = signature;
  changed[10] ^= 4;
  EXPECT_FALSE(verify(key, "\x72", changed));
  // A signature must be exactly 64 bytes: here 63, and below 65 with a zero byte added.
  EXPECT_FALSE(verify(key, "\x72", signature.substr(0, 63)));
  EXPECT_FALSE(verify(key, "\x72", signature + '\0'));
}

}  // namespace
}  // namespace crypto::ed25519
