/*
 * Checks that opening a store leaves it with the narrowed indexes and that the queries meant for
 * them are planned through them. Definitions and root pages come from sqlite_master, plans from
 * EXPLAIN QUERY PLAN, and both are compared as text. The calls test puts the full indexes back
 * through one connection, then opens the same file twice more: the first opening must replace
 * them, the second must change nothing. The tasks test stores no rows, as it looks only at
 * definitions and plans.
 */
#include "usage_db/internal/indexes.h"

#include <gtest/gtest.h>

#include <string>

#include "usage_db/db.h"
#include "usage_db/testing/rows.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::query;
using testing::Rows;
using testing::scalar;

// The whole definition is compared, as keep_indexes itself decides by that text. Sorting by name
// fixes the order of the expected rows.
constexpr const char* kIndexSql =
    "SELECT name || ': ' || sql FROM sqlite_master WHERE name IN ('calls_project', 'calls_task', 'calls_peer') "
    "ORDER BY name";

// What the lookups by derived column are planned as.
std::string plan(sqlite::Connection& conn, const std::string& sql) {
  std::string out;
  // Each step of the plan goes on its own line, so one find() covers them all.
  for (const auto& row : query(conn, "EXPLAIN QUERY PLAN " + sql)) out += row + "\n";
  return out;
}

TEST(CallIndexes, AFileWithTheFullIndexesHasThemLeaveOutUnderivedCallsOnceOpened) {
  testing::TempStore s;
  // One call has all three derived columns and the other has none, so a narrowed index holds
  // exactly one of the two.
  testing::insert(
      s.db, testing::CallRow{.key = "derived", .at_ms = 5, .peer_id = "p:c:1", .project_id = "p", .task_key = "t1"});
  testing::insert(s.db, testing::CallRow{.key = "new", .at_ms = 6});
  // As an older build made them.
  ASSERT_TRUE(s.db.connection().exec(
      "DROP INDEX calls_project; DROP INDEX calls_task; DROP INDEX calls_peer; "
      "CREATE INDEX calls_project ON calls (project_id, at_ms); CREATE INDEX calls_task ON calls (task_key); "
      "CREATE INDEX calls_peer ON calls (peer_id, at_ms)"));

  // The opening is what runs keep_indexes; the definitions set above no longer match its text, so
  // each is dropped and made again.
  auto db = Db::open(s.path, testing::test_day);
  ASSERT_TRUE(db) << db.error().text();
  auto& conn = db->connection();
  EXPECT_EQ(query(conn, kIndexSql),
            (Rows{"calls_peer: CREATE INDEX calls_peer ON calls (peer_id, at_ms) WHERE peer_id IS NOT NULL",
                  "calls_project: CREATE INDEX calls_project ON calls (project_id, at_ms) WHERE project_id IS NOT "
                  "NULL",
                  "calls_task: CREATE INDEX calls_task ON calls (task_key) WHERE task_key IS NOT NULL"}));
  // INDEXED BY makes SQLite fail rather than choose another way, and a partial index is usable
  // only when the query implies its condition, hence the IS NOT NULL. Only "derived" is counted.
  EXPECT_EQ(scalar(conn, "SELECT count(*) FROM calls INDEXED BY calls_project WHERE project_id IS NOT NULL"), "1");
  // The lookups by these columns still go through them.
  EXPECT_NE(plan(conn, "SELECT key FROM calls WHERE project_id = 'p' AND at_ms BETWEEN 0 AND 9").find("calls_project"),
            std::string::npos);
  // An equality can never hold for NULL, so SQLite may use the partial index without an IS NOT
  // NULL in the query. The same goes for the IN lookup below.
  EXPECT_NE(plan(conn, "SELECT key FROM calls WHERE task_key = 't1'").find("calls_task"), std::string::npos);
  EXPECT_NE(plan(conn, "SELECT key FROM calls WHERE peer_id IN (SELECT value FROM dirty WHERE kind = 'peer')")
                .find("calls_peer"),
            std::string::npos);
  EXPECT_EQ(scalar(conn, "SELECT key FROM calls WHERE task_key = 't1'"), "derived");

  // Opened again, nothing is rebuilt.
  const std::string before = scalar(conn, "SELECT group_concat(rootpage) FROM sqlite_master WHERE type = 'index'");
  auto again = Db::open(s.path, testing::test_day);
  ASSERT_TRUE(again) << again.error().text();
  // The root pages are joined into one string, so an index added, lost or moved to another page
  // would change it.
  EXPECT_EQ(scalar(again->connection(), "SELECT group_concat(rootpage) FROM sqlite_master WHERE type = 'index'"),
            before);
}

// The report's listing of a range's tasks reads them in the index's order,
// with no sort of its own, for one project or all: those started by their
// start, those never taken up by when they were sent.
TEST(TaskIndexes, TheTasksOfARangeAreReadByStartWithoutASort) {
  testing::TempStore s;
  auto& conn = s.db.connection();
  EXPECT_EQ(scalar(conn, "SELECT sql FROM sqlite_master WHERE name = 'tasks_started'"),
            "CREATE INDEX tasks_started ON tasks (started_ms, task_key) WHERE started_ms IS NOT NULL");
  // The condition on ?1 serves one project and all projects with the same statement, so one plan
  // has to do for both.
  for (const auto& [index, listing] :
       {std::pair{"tasks_started",
                  "SELECT task_key FROM tasks WHERE (?1 IS NULL OR project_id = ?1) AND started_ms BETWEEN ?2 AND ?3 "
                  "ORDER BY started_ms, task_key"},
        std::pair{"tasks_unstarted",
                  "SELECT task_key FROM tasks WHERE (?1 IS NULL OR project_id = ?1) AND started_ms IS NULL AND "
                  "created_ms BETWEEN ?2 AND ?3 ORDER BY created_ms, task_key"}}) {
    const std::string planned = plan(conn, listing);
    EXPECT_NE(planned.find(index), std::string::npos) << planned;
    // SQLite reports a sort of its own as a temp b-tree. None is needed because the index holds
    // task_key after the time, which also settles the order of tasks with equal times.
    EXPECT_EQ(planned.find("TEMP B-TREE"), std::string::npos) << planned;
  }
}

}  // namespace
}  // namespace usage_db
