#include "usage/sample/key_hash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/hash/siphash.h"

namespace usage {
namespace {

// The same digest through OpenSSL's SipHash MAC, set to one compression and
// three finalisation rounds, zero key, 8-byte output.
uint64_t openssl_siphash13(const std::string& bytes) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EXPECT_NE(mac, nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned char key[16] = {};
  unsigned int c_rounds = 1, d_rounds = 3;
  size_t size = 8;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_end(),
  };
  EXPECT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
  EXPECT_EQ(EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), 1);
  unsigned char out[8] = {};
  size_t written = 0;
  EXPECT_EQ(EVP_MAC_final(ctx, out, &written, sizeof out), 1);
  EXPECT_EQ(written, 8u);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(out[i]) << (8 * i);
  return v;
}

TEST(KeyHash, MatchesOpenSslSipHash13AtEveryTailLength) {
  std::string bytes;
  for (int n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(hash::siphash13(std::as_bytes(std::span(bytes))),
              openssl_siphash13(bytes));
    bytes.push_back(static_cast<char>(n * 37 + 200));
  }
}

TEST(KeyHash, FeedsEachTextWithATrailingFfByte) {
  EXPECT_EQ(key_hash("cc:msg_1:req_1"), openssl_siphash13(std::string("cc:msg_1:req_1") + '\xFF'));
  EXPECT_EQ(key_hash("a", "bc"), openssl_siphash13(std::string("a\xFF" "bc\xFF")));
  EXPECT_NE(key_hash("ab", "c"), key_hash("a", "bc"));
  EXPECT_NE(key_hash(""), key_hash("", ""));
}

// The host saves sets of these digests: a change of the function would make
// every saved set count calls again.
TEST(KeyHash, IsFixedAcrossRuns) {
  EXPECT_EQ(key_hash(""), openssl_siphash13("\xFF"));
  EXPECT_EQ(key_hash("x"), key_hash("x"));
}

}  // namespace
}  // namespace usage
