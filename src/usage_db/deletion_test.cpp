/*
 * These tests check which rows delete_project and delete_all remove and which they leave. Each one
 * fills a temporary store through seed(), deletes, and then compares the remaining keys or counts
 * by SQL. The seeded projects "a" and "ab" share their first letter, and one session is bound to
 * peers of two projects, so a deletion that matches too widely takes rows that are expected to
 * stay.
 */
#include <gtest/gtest.h>

#include "usage_db/db.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::Rows;
using testing::TempStore;

// Raw rows, so that each table holds what the deletion has to find.
void seed(TempStore& s) {
  // The period has to be open before the ingest, because calls outside every period are not kept.
  ASSERT_TRUE(s.db.enable(0));
  auto bound_to_a = testing::call("ka", 10, 1, usage::Agent::ClaudeCode, "only-a");
  // Session "only-a" is bound to a peer of project a alone, "shared" to peers of a and b, and
  // "only-ab" to a peer of ab. Of the 13 lines, two are calls and 11 become facts.
  auto ingested = s.db.ingest_deferred(
      "h1", "sp", testing::lines({bound_to_a, testing::call("kb", 10, 1, usage::Agent::ClaudeCode, "only-b"),
                                  testing::binding("a:c:1", "only-a"), testing::binding("a:c:1", "shared"),
                                  testing::binding("b:c:1", "shared"), testing::binding("ab:c:1", "only-ab"),
                                  testing::vendor_total("vt:a", 10, "only-a"),
                                  testing::vendor_total("vt:shared", 10, "shared"),
                                  testing::vendor_total("vt:ab", 10, "only-ab"), testing::peer("a:c:1"),
                                  testing::peer("ab:c:1"), testing::task_event("t1", "b:c:1", "a:c:1"),
                                  testing::gap("h1", 1, 2)}),
      100);
  ASSERT_TRUE(ingested) << ingested.error().text();
  // No derivation runs here, so the calls are given their project and peer by hand, and the
  // rolled-up, layer and project rows are inserted directly.
  ASSERT_TRUE(s.db.connection().exec(
      "UPDATE calls SET project_id = 'a', peer_id = 'a:c:1' WHERE key = 'ka';"
      "UPDATE calls SET project_id = 'ab', peer_id = 'ab:c:1' WHERE key = 'kb';"
      "INSERT INTO tasks_rolled (task_key, input, output, cache_read, cache_write, cost_unknown_tokens, calls, "
      "tool_calls, compactions) VALUES ('a:x', 0, 0, 0, 0, 0, 0, 0, 0), ('direct:a:x', 0, 0, 0, 0, 0, 0, 0, 0), "
      "('ab:x', 0, 0, 0, 0, 0, 0, 0, 0), ('direct:ab:x', 0, 0, 0, 0, 0, 0, 0, 0);"
      "INSERT INTO daily VALUES ('d', 'a', '', '', '', 'codex', 'm', 'ok', 0, 0, 1, 0, 0, 0, 0, 0, 0.0, 0, 0);"
      "INSERT INTO daily VALUES ('d', 'ab', '', '', '', 'codex', 'm', 'ok', 0, 0, 1, 0, 0, 0, 0, 0, 0.0, 0, 0);"
      "INSERT INTO layers (project_id, layer_id, kind) VALUES ('a', 'l', 'task'), ('ab', 'l', 'task');"
      "INSERT INTO projects (project_id, root) VALUES ('a', '/a'), ('ab', '/ab')"));
}

// Five of the 11 facts go: the binding and vendor total of "only-a", which has no peer outside the
// project, and the three facts filed under peer a:c:1, namely its binding to "shared", its peer
// record and the task event. The key prefix is "a:", which "ab:c:1" does not begin with.
TEST(DeletingStatistics, AProjectTakesItsPeersOwnSessionsAndTaskKeysAndNothingOfItsNeighbour) {
  TempStore s;
  seed(s);
  ASSERT_TRUE(s.db.delete_project("a"));
  EXPECT_EQ(s.rows("SELECT key FROM calls"), (Rows{"kb"}));
  // The shared session keeps its total and its binding to b's peer; the
  // task event went with its recipient a:c:1; the gap stays.
  EXPECT_EQ(s.rows("SELECT key FROM facts ORDER BY key"),
            (Rows{"bind:claude-code:only-ab:ab%3Ac%3A1", "bind:claude-code:shared:b%3Ac%3A1", "gap:h1:1:2",
                  "peer:ab:c:1:1", "vt:ab", "vt:shared"}));
  // Both forms of task key are matched, "a:" and "direct:a:", and neither is a beginning of the
  // keys of ab.
  EXPECT_EQ(s.rows("SELECT task_key FROM tasks_rolled ORDER BY 1"), (Rows{"ab:x", "direct:ab:x"}));
  for (const char* table : {"daily", "layers", "projects"}) {
    EXPECT_EQ(s.rows(std::string("SELECT project_id FROM ") + table), (Rows{"ab"})) << table;
  }
  // Hosts, periods, meta and marks are not the project's.
  EXPECT_EQ(s.value("SELECT count(*) FROM hosts"), "1");
  EXPECT_EQ(s.value("SELECT count(*) FROM enabled_periods"), "1");
  // The marks left by the seeding ingest are still there, since deleting a project does not clear
  // them.
  EXPECT_NE(s.value("SELECT count(*) FROM dirty"), "0");
}

// Read as LIKE patterns, "%:" followed by anything would match every seeded key, and "_:" followed
// by anything would match "a:x". Compared as plain leading bytes, "%:" matches only the added row
// "%:x", and "_:" matches none.
TEST(DeletingStatistics, WildcardsInAProjectIdMatchOnlyThemselves) {
  TempStore s;
  seed(s);
  ASSERT_TRUE(s.db.connection().exec(
      "INSERT INTO tasks_rolled (task_key, input, output, cache_read, cache_write, cost_unknown_tokens, calls, "
      "tool_calls, compactions) VALUES ('%:x', 0, 0, 0, 0, 0, 0, 0, 0)"));
  ASSERT_TRUE(s.db.delete_project("%"));
  ASSERT_TRUE(s.db.delete_project("_"));
  EXPECT_EQ(s.rows("SELECT task_key FROM tasks_rolled ORDER BY 1"), (Rows{"a:x", "ab:x", "direct:a:x", "direct:ab:x"}));
  // No seeded peer id begins with either prefix, so all 11 facts remain.
  EXPECT_EQ(s.value("SELECT count(*) FROM facts"), "11");
}

TEST(DeletingStatistics, AProjectWithoutDataChangesNothing) {
  TempStore s;
  seed(s);
  // UNION ALL keeps equal keys apart and the order is fixed, so the two lists can be compared
  // directly.
  auto all = [&] { return s.rows("SELECT key FROM facts UNION ALL SELECT key FROM calls ORDER BY 1"); };
  auto before = all();
  ASSERT_TRUE(s.db.delete_project("nothing"));
  EXPECT_EQ(all(), before);
}

TEST(DeletingStatistics, DeletingAllLeavesTheSchemaAndItsVersionOnly) {
  TempStore s;
  seed(s);
  // Adds a meta row besides the version, so that the check below shows the deletion clearing meta
  // down to schema_version.
  ASSERT_TRUE(s.db.set_meta("late_calls", "3"));
  ASSERT_TRUE(s.db.delete_all());
  for (const char* table : {"calls", "facts", "tasks", "tasks_rolled", "daily", "layers", "projects", "hosts",
                            "enabled_periods", "dirty"}) {
    EXPECT_EQ(s.value(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
  EXPECT_EQ(s.rows("SELECT key, value FROM meta"), (Rows{"schema_version|4"}));
  EXPECT_EQ(*s.db.periods(), std::vector<Period>{});
  // Nothing is kept until a period is opened again.
  auto r = s.db.ingest_deferred("h1", "sp", testing::lines({testing::call("k9", 10)}), 200);
  // With the periods deleted the call falls in none, so it is counted as outside and the other
  // counters keep their defaults.
  EXPECT_EQ(*r, (Ingested{.outside = 1}));
}

}  // namespace
}  // namespace usage_db
