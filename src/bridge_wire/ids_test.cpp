/*
 * Checks that ids are a word, a hyphen and a decimal number, that node_of gives the number back
 * only for that exact spelling, and which strings pass as task ids.
 */
#include "bridge_wire/ids.h"

#include <gtest/gtest.h>

#include <string>

namespace bridge_wire::ids {
namespace {

TEST(Ids, NodeIds) {
  EXPECT_EQ(peer_id(17), "terminal-17");
  EXPECT_EQ(note_id(0), "note-0");
  EXPECT_EQ(portal_id(18446744073709551615u), "portal-18446744073709551615");
  struct Case {
    const char* id;
    std::optional<uint64_t> node;
  };
  // 2^64 - 1 is the last number that fits; one more gives no node instead of wrapping to 0. A
  // leading zero is refused, so "terminal-017" is no second spelling of node 17.
  const Case cases[] = {
      {"terminal-17", 17},
      {"terminal-0", 0},
      {"terminal-18446744073709551615", 18446744073709551615u},
      {"terminal-18446744073709551616", std::nullopt},
      {"terminal-017", std::nullopt},
      {"terminal-", std::nullopt},
      {"terminal-+1", std::nullopt},
      {"terminal--1", std::nullopt},
      {"terminal-1x", std::nullopt},
      {"Terminal-1", std::nullopt},
      {"note-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(node_of(c.id, kTerminal), c.node) << c.id;
  EXPECT_EQ(node_of("note-3", kNote), 3u);
}

TEST(Ids, TaskIds) {
  const std::string prefix = task_id_prefix(0x18c2f3a4b5d);
  EXPECT_EQ(prefix, "task-18c2f3a4b5d-");
  EXPECT_EQ(task_id(prefix, 1), "task-18c2f3a4b5d-1");
  EXPECT_EQ(task_id(prefix, 2), "task-18c2f3a4b5d-2");
  // A negative input gives the prefix of 1, while 255 shows the lower-case hexadecimal form.
  EXPECT_EQ(task_id_prefix(-5), "task-1-");
  EXPECT_EQ(task_id_prefix(255), "task-ff-");
  EXPECT_TRUE(is_task_id(task_id(prefix, 1)));
  EXPECT_TRUE(is_task_id("a:b_c-D9"));
  // 128 characters is the longest id accepted.
  EXPECT_TRUE(is_task_id(std::string(128, 'a')));
  EXPECT_FALSE(is_task_id(std::string(129, 'a')));
  EXPECT_FALSE(is_task_id(""));
  EXPECT_FALSE(is_task_id("task 1"));
  EXPECT_FALSE(is_task_id("task/1"));
  EXPECT_FALSE(is_task_id("t\u00e9"));
}

}  // namespace
}  // namespace bridge_wire::ids
