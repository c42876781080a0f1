#include "platform/hash/siphash.h"

#include <vector>

#include <gtest/gtest.h>


namespace hash {
namespace {

std::vector<std::byte> counting(size_t n) {
  std::vector<std::byte> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::byte>(i);
  return bytes;
}

// The reference vectors of the algorithm's authors: key 00 01 … 0f, the
// message 00 01 … of the given length, SipHash-2-4.
TEST(SipHash, ReferenceVectors) {
  const SipKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  EXPECT_EQ(siphash(counting(0), key, 2, 4), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(siphash(counting(15), key, 2, 4), 0xa129ca6149be45e5ull);
}

}  // namespace
}  // namespace hash
