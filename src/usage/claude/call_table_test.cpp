#include "usage/claude/call_table.h"

#include <map>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace usage::claude {
namespace {

// The table against a std::map under a random mix of makes, finds and
// drops, with keys alike in their low bits as well as spread ones.
TEST(CallTable, HoldsWhatAMapWouldHold) {
  for (const uint64_t stride : {uint64_t{1}, uint64_t{1} << 32, uint64_t{0x9E3779B97F4A7C15}}) {
    SCOPED_TRACE(stride);
    std::mt19937_64 random(7);
    CallTable table;
    std::map<uint64_t, int64_t> want;
    for (int step = 0; step < 20000; ++step) {
      const uint64_t key = (random() % 3000) * stride;
      const auto roll = random() % 10;
      if (roll < 6) {
        auto [it, made] = table.try_emplace(key);
        EXPECT_EQ(made, !want.contains(key));
        it->second.last_ms = step;
        want[key] = step;
      } else if (roll < 9) {
        auto it = table.find(key);
        ASSERT_EQ(it != table.end(), want.contains(key));
        if (it != table.end()) {
          EXPECT_EQ(it->second.last_ms, want[key]);
        }
      } else {
        const int64_t before = step - 500;
        const size_t dropped = table.erase_if([&](const auto& entry) { return entry.second.last_ms < before; });
        EXPECT_EQ(dropped, std::erase_if(want, [&](const auto& entry) { return entry.second < before; }));
      }
      ASSERT_EQ(table.size(), want.size());
    }
    std::map<uint64_t, int64_t> seen;
    for (const auto& [key, state] : table) EXPECT_TRUE(seen.emplace(key, state.last_ms).second);
    EXPECT_EQ(seen, want);

    // Filled to the brim, then every other call dropped at once: the calls
    // moved back into freed slots are all still found.
    for (uint64_t k = 0; k < 3000; ++k) table[k * stride].last_ms = static_cast<int64_t>(k);
    EXPECT_EQ(table.erase_if([](const auto& entry) { return entry.second.last_ms % 2 == 1; }), 1500u);
    ASSERT_EQ(table.size(), 1500u);
    for (uint64_t k = 0; k < 3000; ++k) EXPECT_EQ(table.contains(k * stride), k % 2 == 0) << k;
  }
}

TEST(CallTable, EqualWhenTheSameCallsWhereverPlaced) {
  CallTable a;
  CallTable b;
  for (uint64_t k = 0; k < 100; ++k) a[k].last_ms = static_cast<int64_t>(k);
  for (uint64_t k = 100; k-- > 0;) b[k].last_ms = static_cast<int64_t>(k);
  EXPECT_EQ(a, b);
  // The mark of a call made here is not part of what it is.
  b[3].made_here = true;
  EXPECT_EQ(a, b);
  b[3].tools.insert(9);
  EXPECT_NE(a, b);
  b = a;
  b[100];
  EXPECT_NE(a, b);

  EXPECT_EQ(a.at(5).last_ms, 5);
  EXPECT_THROW((void)CallTable{}.at(5), std::out_of_range);
  a.clear();
  EXPECT_TRUE(a.empty());
  EXPECT_FALSE(a.contains(5));
}

}  // namespace
}  // namespace usage::claude
