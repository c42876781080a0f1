#include "usage_db/internal/dirty.h"

#include <gtest/gtest.h>

#include <string>

#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::query;

// The derivation looks up the marked calls of a store that holds months of
// them: each kind of mark goes through its own index, the new calls through
// their ids, and no step reads every call.
TEST(DirtyMarks, TheMarkedCallsArePlannedAsLookupsNotAScan) {
  testing::TempStore s;
  std::string plan;
  for (const auto& row : query(s.db.connection(), "EXPLAIN QUERY PLAN SELECT id FROM calls WHERE " +
                                                      internal::marked_calls() + " ORDER BY id"))
    plan += row + "\n";
  EXPECT_EQ(plan.find("SCAN calls"), std::string::npos) << plan;
  for (const char* way : {"sqlite_autoindex_calls_1 (key=?)", "INTEGER PRIMARY KEY (rowid>? AND rowid<?)",
                          "calls_session (session=?)", "calls_peer (peer_id=?)", "calls_task (task_key=?)"})
    EXPECT_NE(plan.find(way), std::string::npos) << way << " in\n" << plan;
}

}  // namespace
}  // namespace usage_db
