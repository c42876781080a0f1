#include "platform/json/packed.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace json::packed {
namespace {

// Both ways of picking out entries agree with the plain meaning of a mask,
// whatever the mask and whatever lies in the room past the count.
TEST(JsonPacked, SelectPicksTheMaskedEntriesInOrder) {
  std::mt19937_64 random(11);
  uint16_t values[64];
  for (int k = 0; k < 64; ++k) values[k] = static_cast<uint16_t>(k * 15 + 1);
  std::vector<uint64_t> masks = {0, 1, uint64_t{1} << 63, ~uint64_t{0}, 0x5555555555555555u, 0x8000000000000001u};
  for (int k = 0; k < 200; ++k) masks.push_back(random() & random());
  for (uint64_t mask : masks) {
    std::vector<uint16_t> want;
    for (int k = 0; k < 64; ++k) {
      if (mask >> k & 1) want.push_back(values[k]);
    }
    std::vector<uint16_t> out(72, 0xFFFF);
    ASSERT_EQ(select_by_bits(mask, values, out.data()), want.size());
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(want.size())), want);
    out.assign(72, 0xFFFF);
    ASSERT_EQ(select(mask, values, out.data()), want.size());
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(want.size())), want);
    if (can_shuffle()) {
      out.assign(72, 0xFFFF);
      ASSERT_EQ(select_by_shuffles(mask, values, out.data()), want.size());
      EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(want.size())), want);
    }
  }
}

// Narrowing keeps every byte value and refuses anything wider wherever it
// stands: in a vector step or in the tail after the last one.
TEST(JsonPacked, NarrowRefusesValuesBeyondAByteAnywhere) {
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 40u}) {
    std::vector<uint16_t> values(size);
    for (size_t k = 0; k < size; ++k) values[k] = static_cast<uint16_t>((k * 37) % 256);
    std::vector<uint8_t> out(size);
    ASSERT_TRUE(narrow(values, out.data())) << size;
    for (size_t k = 0; k < size; ++k) EXPECT_EQ(out[k], values[k]);
    for (size_t at = 0; at < size; ++at) {
      for (uint16_t wide : {uint16_t{256}, uint16_t{999}, uint16_t{0x8000}}) {
        std::vector<uint16_t> bad = values;
        bad[at] = wide;
        EXPECT_FALSE(narrow(bad, out.data())) << size << " " << at << " " << wide;
      }
    }
  }
}

}  // namespace
}  // namespace json::packed
