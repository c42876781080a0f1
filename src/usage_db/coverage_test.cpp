/*
 * Exercises the coverage report on temporary stores: facts, hosts, project folders and counters
 * are written first, then read back through coverage(). The expected lists are compared whole, so
 * order matters as well as content.
 */
#include <gtest/gtest.h>

#include "usage_db/db.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::TempStore;

TEST(Coverage, ANewStoreMissesNothing) {
  TempStore s;
  EXPECT_EQ(*s.db.coverage(), Coverage{});
}

TEST(Coverage, GapsAreReadInTimeOrderAndUnreadableOnesLeftOut) {
  TempStore s;
  auto late = testing::gap("h1", 7, 9, 300);
  auto early = testing::gap("h2", 1, 2, 100);
  early.consumers = {"desktop-1"};
  // Stored with the later gap first, so insertion order alone would not give the expected result.
  ASSERT_TRUE(*s.db.record_gap("h1", late));
  ASSERT_TRUE(*s.db.record_gap("h2", early));
  // Written by SQL to get rows in that hold no gap: one is not JSON, the other carries a different
  // kind of fact under the gap type.
  ASSERT_TRUE(s.db.connection().exec(
      "INSERT INTO facts (key, type, host_id, at_ms, fact) VALUES ('gap:bad', 'gap', 'h', 150, 'not json'),"
      "('gap:peer', 'gap', 'h', 160, '{\"v\":1,\"type\":\"peer_closed\",\"peer_id\":\"p\",\"at_ms\":1,\"exit\":null}')"));
  EXPECT_EQ(s.db.coverage()->gaps, (std::vector<usage_stats::facts::Gap>{early, late}));
}

TEST(Coverage, HostsWithoutLogsAreNamedInOrder) {
  TempStore s;
  // Without a name the host shows by its id, which sorts among the names: "h3" comes before
  // "zeta".
  ASSERT_TRUE(s.db.note_host("h3", std::nullopt, true, std::nullopt));
  ASSERT_TRUE(s.db.note_host("h1", "zeta", true, std::nullopt));
  ASSERT_TRUE(s.db.note_host("h2", "alpha", false, std::nullopt));
  EXPECT_EQ(s.db.coverage()->logs_off, (std::vector<std::string>{"h3", "zeta"}));
}

TEST(Coverage, AFolderOfTwoProjectsIsSharedHoweverItIsWritten) {
  TempStore s;
  auto add = [&](const char* project, const char* root, std::optional<std::string> name) {
    ASSERT_TRUE(s.db.add_project_root(ProjectRoot{project, root, std::nullopt}, name));
  };
  add("p1", "C:\\Work\\App\\", "Zed");
  add("p1", "c:/work/app", "Zed");  // one project twice: not shared on its own
  add("p3", "/solo", "Solo");
  EXPECT_EQ(s.db.coverage()->shared_roots, std::vector<SharedRoot>{});
  add("p2", "c:/work/app", std::nullopt);  // shown by its id
  // The capital Ü tests lower-casing beyond ASCII; without it q1 would keep a folder of its own.
  add("q1", "/Ümlaut/x", "Same");
  add("q2", "/ümlaut/x/", "Same");
  add("q3", "/ümlaut/x", "Other");
  // Folders come in key order, "/" before "c", but show as first written. Names sort by bytes, so
  // "Zed" precedes "p2", and two projects with the same name both stay listed.
  EXPECT_EQ(s.db.coverage()->shared_roots,
            (std::vector<SharedRoot>{{"/Ümlaut/x", {"Other", "Same", "Same"}}, {"C:\\Work\\App\\", {"Zed", "p2"}}}));
}

TEST(Coverage, CountsReadFromMetaAndNeverBelowZero) {
  TempStore s;
  // A negative stored count must read as 0 rather than wrap round to a huge unsigned number.
  ASSERT_TRUE(s.db.set_meta("late_calls", "-5"));
  ASSERT_TRUE(s.db.set_meta("unchecked_runs", "12"));
  auto c = *s.db.coverage();
  EXPECT_EQ(c.late_calls, 0u);
  EXPECT_EQ(c.unchecked_runs, 12u);
}

}  // namespace
}  // namespace usage_db
