// Node ids, workspace ids, peer ids and the last stage of the reading order.
#include "model/ids.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "model/testing/test_util.h"

namespace model::ids {
namespace {

// Checks the text forms of node ids, the making of workspace ids, the rule for ids that may name
// files, and the flattening of rows into one reading order. Limits are tried on both sides, such
// as the largest u64 and the number after it. The tests are independent and keep no shared state.
TEST(NodeIds, DecimalEverywhere) {
  const NodeId largest{std::numeric_limits<uint64_t>::max()};
  EXPECT_EQ(to_string(NodeId{0}), "0");
  EXPECT_EQ(to_string(largest), "18446744073709551615");
  EXPECT_EQ(fmt::format("{}", NodeId{42}), "42");
  EXPECT_EQ(json::write(NodeId{0}), "0");
  EXPECT_EQ(json::read<NodeId>("18446744073709551615").value(), largest);
  EXPECT_EQ(json::write(largest), "18446744073709551615");
  EXPECT_EQ(peer_id("w1:main", NodeId{7}), "w1:main:7");

  // One past the largest u64 is parsed as floating point, so it gets a type error, unlike -1,
  // which gets a value error. 7e0 is reported as 7.0 because the message prints the parsed number.
  const std::pair<const char*, const char*> refused[] = {
      {R"("7")", "invalid type: string \"7\", expected u64"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"7.5", "invalid type: floating point `7.5`, expected u64"},
      {"7.0", "invalid type: floating point `7.0`, expected u64"},
      {"7e0", "invalid type: floating point `7.0`, expected u64"},
      {"null", "invalid type: null, expected u64"},
      {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, expected u64"},
  };
  for (const auto& [text, error] : refused) EXPECT_EQ(testing::read_error<NodeId>(text), error) << text;
}

TEST(WorkspaceIds, FreshRandomVersionFourUuids) {
  // The fixed 4 is the UUID version, and the digit 8, 9, a or b holds the variant bits.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int k = 0; k < 64; ++k) {
    const WorkspaceId id = WorkspaceId::new_random();
    EXPECT_TRUE(std::regex_match(id.value, form)) << id.value;
    EXPECT_TRUE(is_plain_id(id.value));
    seen.insert(id.value);
  }
  EXPECT_EQ(seen.size(), 64u);
  // Writing does not check the form, so a workspace id can be any string.
  EXPECT_EQ(json::write(WorkspaceId{"anything at all"}), R"("anything at all")");
}

TEST(PlainIds, WhatMayNameAFile) {
  for (const char* ok : {"main", "canvas-2", "w_1", "A"}) EXPECT_TRUE(is_plain_id(ok)) << ok;
  // The last entry is one accented letter in UTF-8; letters outside ASCII do not count.
  for (const char* bad : {"", "..", "a/b", "a.b", "a b", "\xc3\xa9"}) EXPECT_FALSE(is_plain_id(bad)) << bad;
  EXPECT_TRUE(is_plain_id(std::string(128, 'a')));
  EXPECT_FALSE(is_plain_id(std::string(129, 'a')));
}

TEST(ReadingOrder, RowsInOrderEachSortedByX) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<ReadingEntry>> rows = {
      {{0, 300, NodeId{1}}, {0, 10, NodeId{2}}, {0, 150, NodeId{3}}},
      {},
      {{5, 7, NodeId{4}}, {5, 7, NodeId{5}}, {5, 0.0f, NodeId{6}}, {5, -0.0f, NodeId{7}}},
      {{9, nan, NodeId{8}}, {9, inf, NodeId{9}}, {9, -nan, NodeId{10}}, {9, -inf, NodeId{11}}},
      {{12, 1, NodeId{12}}},
  };
  std::vector<uint64_t> order;
  for (NodeId id : reading_order(rows)) order.push_back(id.value);
  // In the third row -0 sorts before +0, giving 7 then 6, and nodes 4 and 5 with equal x keep
  // their order. In the fourth the sign of NaN decides its end: 10, 11, 9, 8. The empty row adds
  // nothing.
  EXPECT_EQ(order, (std::vector<uint64_t>{2, 3, 1, 7, 6, 4, 5, 10, 11, 9, 8, 12}));
  EXPECT_TRUE(reading_order({}).empty());
}

}  // namespace
}  // namespace model::ids
