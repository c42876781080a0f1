/*
 * Pins child ids to a hash of both ids' bytes, built here independently of the function under
 * test.
 */
#include "platform/gui/access.h"

#include <array>
#include <cstddef>

#include <gtest/gtest.h>

#include "platform/hash/siphash.h"

namespace gui {
namespace {

TEST(SipHash, AccessChildIdsAreSipHash13OfBothIdsUnderAZeroKey) {
  // The parent's eight bytes all differ, so a swapped byte order would change the hashed input.
  const uint64_t parent = 0x1122334455667788ull, node = 42;
  std::array<std::byte, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::byte>(parent >> (8 * i));
    bytes[8 + i] = static_cast<std::byte>(node >> (8 * i));
  }
  EXPECT_EQ(access_child_id(parent, node), hash::siphash13(bytes));
  EXPECT_NE(access_child_id(parent, node), access_child_id(parent + 1, node));
  // Shows that the round counts matter to the result.
  EXPECT_NE(hash::siphash13(bytes), hash::siphash(bytes, {}, 2, 4));
}

}  // namespace
}  // namespace gui
