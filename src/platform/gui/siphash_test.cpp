/*
 * Checks SipHash against published vectors, then checks that access_child_id is the 1-3 variant
 * over two ids packed into 16 bytes.
 */
#include "platform/gui/siphash.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/access.h"

namespace gui {
namespace {

std::vector<std::byte> counting(size_t n) {
  std::vector<std::byte> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::byte>(i);
  return bytes;
}

// The reference vectors of the algorithm's authors: key 00 01 … 0f, the
// message 00 01 … of the given length, SipHash-2-4.
TEST(SipHash, ReferenceVectors) {
  // Key bytes 00 to 0f read as two little-endian words, so byte 00 is the lowest of the first.
  const SipKey key{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};
  EXPECT_EQ(siphash(counting(0), key, 2, 4), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(siphash(counting(15), key, 2, 4), 0xa129ca6149be45e5ull);
}

TEST(SipHash, AccessChildIdsAreSipHash13OfBothIdsUnderAZeroKey) {
  const uint64_t parent = 0x1122334455667788ull, node = 42;
  std::array<std::byte, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    // Lowest byte first: parent gives 88, 77, … 11, and node 42 puts 2a in bytes[8].
    bytes[i] = static_cast<std::byte>(parent >> (8 * i));
    bytes[8 + i] = static_cast<std::byte>(node >> (8 * i));
  }
  EXPECT_EQ(access_child_id(parent, node), siphash13(bytes));
  EXPECT_NE(access_child_id(parent, node), access_child_id(parent + 1, node));
  // Fails if siphash13 ran the 2-4 rounds.
  EXPECT_NE(siphash13(bytes), siphash(bytes, {}, 2, 4));
}

}  // namespace
}  // namespace gui
