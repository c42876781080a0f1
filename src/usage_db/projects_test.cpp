/*
 * Checks how project folders are stored and which projects count as having statistics. Folders go
 * in through add_project_root, which also derives, and the rows are read back with SQL. For the
 * list, calls, daily and tasks rows are written by hand, and projects() and has_statistics() must
 * agree on them.
 */
#include <gtest/gtest.h>

#include "usage_db/db.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::Rows;
using testing::TempStore;

void add(TempStore& s, const char* project, const char* root, std::optional<std::string> layer,
         std::optional<std::string> name) {
  auto r = s.db.add_project_root(ProjectRoot{project, root, std::move(layer)}, name);
  // A failed ASSERT_TRUE returns from this helper only, so the calling test runs on after it.
  ASSERT_TRUE(r) << r.error().text();
}

TEST(ProjectRoots, AFolderNamedAgainTakesTheNewLayerAndName) {
  TempStore s;
  add(s, "p1", "/src/app", std::nullopt, "App");
  // The root's mark for calls found by their folder is worked off at once.
  EXPECT_EQ(s.rows("SELECT kind, value FROM dirty"), Rows{});
  // add_project_root sets this to 1 in its transaction; the derive() it ends with must leave it at
  // 0.
  EXPECT_EQ(*s.db.meta("derived_dirty"), "0");
  add(s, "p1", "/src/app", "l1", "App two");
  EXPECT_EQ(s.rows("SELECT project_id, layer_id, root, name FROM projects"), (Rows{"p1|l1|/src/app|App two"}));
  add(s, "p1", "/src/app", std::nullopt, std::nullopt);
  EXPECT_EQ(s.rows("SELECT project_id, layer_id, root, name FROM projects"), (Rows{"p1|NULL|/src/app|NULL"}));
  // The same folder under another project is a row of its own.
  add(s, "p2", "/src/app", std::nullopt, "Other");
  EXPECT_EQ(s.value("SELECT count(*) FROM projects"), "2");
}

TEST(ProjectRoots, TheListHasProjectsWithStatisticsAndTheirFirstNamedFolder) {
  TempStore s;
  // Roots first: each one runs a derivation, which would rewrite the
  // hand-made rows below.
  add(s, "a", "/c", std::nullopt, "A");
  add(s, "a", "/b", std::nullopt, "B");
  add(s, "a", "/a", std::nullopt, std::nullopt);
  add(s, "unused", "/u", std::nullopt, "Unused");
  // Project a has two calls but must be listed once. The empty id of k3 and the NULL of k4 must
  // not be listed, while rolled is found only in daily and c only in tasks.
  ASSERT_TRUE(s.db.connection().exec(
      "INSERT INTO calls (key, host_id, agent, session, at_ms, day, kind, status, input, output, cache_read, "
      "cache_write_short, cache_write_long, cache_write_unknown, reasoning, fact, project_id) VALUES "
      "('k1', 'h', 'codex', 's', 1, 'd', 'call', 'ok', 0, 0, 0, 0, 0, 0, 0, '{}', 'b'),"
      "('k2', 'h', 'codex', 's', 1, 'd', 'call', 'ok', 0, 0, 0, 0, 0, 0, 0, '{}', 'a'),"
      "('k3', 'h', 'codex', 's', 1, 'd', 'call', 'ok', 0, 0, 0, 0, 0, 0, 0, '{}', ''),"
      "('k4', 'h', 'codex', 's', 1, 'd', 'call', 'ok', 0, 0, 0, 0, 0, 0, 0, '{}', NULL),"
      "('k5', 'h', 'codex', 's', 1, 'd', 'call', 'ok', 0, 0, 0, 0, 0, 0, 0, '{}', 'a');"
      "INSERT INTO daily VALUES ('d', 'rolled', '', '', '', 'codex', 'm', 'ok', 0, 0, 1, 0, 0, 0, 0, 0, 0.0, 0, 0);"
      "INSERT INTO tasks (task_key, kind, status, project_id, input, output, cache_read, cache_write, "
      "cost_unknown_tokens, calls, tool_calls, compactions) VALUES ('t', 'bridge', 'done', 'c', 0, 0, 0, 0, 0, 0, 0, 0)"));
  auto list = s.db.projects();
  ASSERT_TRUE(list) << list.error().text();
  // Of a's folders /a has no name, and /b sorts before /c, so B is taken although A was added
  // first.
  EXPECT_EQ(*list, (std::vector<Project>{{"a", "B"}, {"b", std::nullopt}, {"c", std::nullopt},
                                         {"rolled", std::nullopt}}));
  for (const char* id : {"a", "b", "c", "rolled"}) EXPECT_TRUE(*s.db.has_statistics(id)) << id;
  // It has a folder but no call, task or daily row.
  EXPECT_FALSE(*s.db.has_statistics("unused"));
  EXPECT_FALSE(*s.db.has_statistics("nowhere"));
}

}  // namespace
}  // namespace usage_db
