/*
 * Checks that ToolIds behaves as one set whether its ids sit in place or in the hash set.
 */
#include "usage/claude/tool_ids.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace usage::claude {
namespace {

TEST(ToolIds, IsASetHoweverManyIdsItHolds) {
  struct Case {
    const char* name;
    std::vector<uint64_t> inserted;
    std::vector<uint64_t> distinct;
  };
  // The distinct lists are sorted, as the ids read back are sorted before comparing. Zero is an
  // ordinary id, though unused places hold zero too.
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"one", {7}, {7}},
      {"one twice", {7, 7}, {7}},
      {"two held in place", {7, 0}, {0, 7}},
      {"a repeat after the place is full", {1, 2, 1, 2, 3, 3}, {1, 2, 3}},
      {"many", {9, 8, 7, 6, 5, 4, 3, 2, 1, 9, 5, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    ToolIds ids;
    size_t fresh = 0;
    for (uint64_t id : c.inserted) fresh += ids.insert(id) ? 1 : 0;
    EXPECT_EQ(fresh, c.distinct.size()) << c.name;
    EXPECT_EQ(ids.size(), c.distinct.size()) << c.name;
    std::vector<uint64_t> got = ids.ids();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.distinct) << c.name;
    for (uint64_t id : c.distinct) {
      EXPECT_TRUE(ids.contains(id)) << c.name << " " << id;
    }
    EXPECT_FALSE(ids.contains(100)) << c.name;
  }
}

TEST(ToolIds, EqualWhenTheSameIdsWhereverEachIsHeld) {
  // 1 and 2 sit in place in the first and in the hash set in the second.
  const ToolIds a{1, 2, 3, 4};
  // The reverse order puts 4 and 3 in place here.
  const ToolIds b{4, 3, 2, 1};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, (ToolIds{1, 2, 3}));
  EXPECT_NE(a, (ToolIds{1, 2, 3, 5}));
  EXPECT_EQ(ToolIds{}, ToolIds{});

  ToolIds merged{1, 2};
  // The 2 is already present, so only 3 and 4 are added, past the two places.
  merged.insert_all(ToolIds{2, 3, 4});
  EXPECT_EQ(merged, a);
  merged.clear();
  EXPECT_TRUE(merged.empty());
  // An id held before clear counts as new again.
  EXPECT_TRUE(merged.insert(1));
}

}  // namespace
}  // namespace usage::claude
