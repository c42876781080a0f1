/*
 * Checks sealing and opening against published results, then shows that altered input and wrong
 * sizes are refused. The vectors are kept as hex and turned into bytes inside each test. Error
 * texts are compared as well, because opening must give the same message for every cause while
 * sealing names the wrong size.
 */
#include "platform/crypto/aes_gcm.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/hex.h"

namespace crypto {
namespace {

// The value() call throws on malformed hex, so a typing error in a vector fails the test instead
// of passing as other bytes.
std::string bytes(std::string_view hex) { return text::from_hex(hex).value(); }

// The published AES-GCM test cases 2, 4, 13, 14 and 16: AES-128 and
// AES-256, empty and zero plaintexts, and associated data.
struct Vector {
  // The fields view string literals, which live as long as the program, so the table owns no
  // memory.
  std::string_view key;
  std::string_view nonce;
  std::string_view aad;
  std::string_view plain;
  std::string_view sealed;  // ciphertext, then tag
};

constexpr std::string_view kKey = "feffe9928665731c6d6a8f9467308308";
constexpr std::string_view kKey256 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr std::string_view kNonce = "cafebabefacedbaddecaf888";
constexpr std::string_view kAad = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
constexpr std::string_view kPlain =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39";
constexpr std::string_view kZeroNonce = "000000000000000000000000";

// The tests below pick entries 2 and 4 by index, so new vectors belong at the end.
const Vector kVectors[] = {
    {"00000000000000000000000000000000", kZeroNonce, "", "00000000000000000000000000000000",
     "0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"},
    {kKey, kNonce, kAad, kPlain,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091"
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"0000000000000000000000000000000000000000000000000000000000000000", kZeroNonce, "", "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {"0000000000000000000000000000000000000000000000000000000000000000", kZeroNonce, "",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
    {kKey256, kNonce, kAad, kPlain,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(AesGcm, SealsAndOpensThePublishedVectors) {
  for (const Vector& v : kVectors) {
    const std::string key = bytes(v.key), nonce = bytes(v.nonce), aad = bytes(v.aad), plain = bytes(v.plain);
    const auto sealed = gcm_seal(key, nonce, aad, plain);
    // The assertion ends the test here on failure; reading *sealed without a value would be
    // undefined.
    ASSERT_TRUE(sealed) << sealed.error().text();
    EXPECT_EQ(text::to_hex(*sealed), v.sealed);
    // Opens the published bytes and not the output above, so opening is checked independently of
    // sealing.
    EXPECT_EQ(gcm_open(key, nonce, aad, bytes(v.sealed)), plain);
  }
}

// Any changed byte, a different key, nonce or associated data, or a text
// cut short, and nothing opens.
TEST(AesGcm, AnythingChangedDoesNotOpen) {
  // This entry has a 60-byte plaintext, which does not end on a 16-byte block, and associated
  // data, so each input can be altered in turn.
  const Vector& v = kVectors[4];
  const std::string key = bytes(v.key), nonce = bytes(v.nonce), aad = bytes(v.aad), sealed = bytes(v.sealed);
  const auto refused = [](const std::expected<std::string, Error>& opened) {
    return !opened && opened.error().text() == "the sealed bytes do not open";
  };
  // Flips the lowest bit of each of the 76 bytes in turn: 60 of ciphertext, then 16 of tag.
  for (std::size_t at = 0; at < sealed.size(); ++at) {
    std::string changed = sealed;
    changed[at] ^= 1;
    EXPECT_TRUE(refused(gcm_open(key, nonce, aad, changed))) << at;
  }
  // The other key is 32 bytes long as well, so it passes the size check and fails only at the tag.
  EXPECT_TRUE(refused(gcm_open(bytes(kVectors[2].key), nonce, aad, sealed)));
  EXPECT_TRUE(refused(gcm_open(key, bytes(kZeroNonce), aad, sealed)));
  EXPECT_TRUE(refused(gcm_open(key, nonce, "", sealed)));
  // With one byte gone, the last 16 bytes are still taken as the tag, now shifted by one, and do
  // not match. The next case is too short to hold a tag at all.
  EXPECT_TRUE(refused(gcm_open(key, nonce, aad, sealed.substr(0, sealed.size() - 1))));
  EXPECT_TRUE(refused(gcm_open(key, nonce, aad, sealed.substr(0, kGcmTagBytes - 1))));
  EXPECT_TRUE(refused(gcm_open(key.substr(0, 24), nonce, aad, sealed)));
  EXPECT_TRUE(refused(gcm_open(key, nonce.substr(0, 8), aad, sealed)));
}

TEST(AesGcm, AKeyOrNonceOfAnotherSizeIsRefused) {
  const std::string nonce(kGcmNonceBytes, '\0');
  for (const std::size_t size : {0, 15, 24, 33}) {
    const auto sealed = gcm_seal(std::string(size, 'k'), nonce, "", "plain");
    ASSERT_FALSE(sealed) << size;
    EXPECT_EQ(sealed.error().text(), "sealing: the key is neither 16 nor 32 bytes");
  }
  // GCM itself is defined for nonces of 8 and 16 bytes; this interface takes 12 only.
  for (const std::size_t size : {0, 8, 16}) {
    const auto sealed = gcm_seal(std::string(32, 'k'), std::string(size, 'n'), "", "plain");
    ASSERT_FALSE(sealed) << size;
    EXPECT_EQ(sealed.error().text(), "sealing: the nonce is not 12 bytes");
  }
}

}  // namespace
}  // namespace crypto
