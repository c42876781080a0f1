/*
 * Checks the rows of the `tasks` table by building task records in memory, writing them through
 * `refresh_tasks` into a fresh temporary store and reading them back with plain SQL. Calls and
 * rolled-up totals are inserted directly, so the expected sums can be worked out by hand. The last
 * test instead alters the records after a refresh and asks `task_changes` what differs, which
 * works because the rows still hold the earlier state. Each test, and each case of a loop, opens
 * its own store, so no rows carry over.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "usage_db/tasks.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

namespace attribute = usage_stats::attribute;
using attribute::TaskInfo;
using testing::Rows;
using testing::TempStore;

// Status starts as Done, so a test can turn one record into a change of status by setting another
// value.
TaskInfo task(std::string key, std::optional<std::string> recipient, std::optional<int64_t> ended_ms) {
  TaskInfo t;
  t.task_key = std::move(key);
  t.status = attribute::TaskStatus::Done;
  t.recipient_peer = std::move(recipient);
  t.ended_ms = ended_ms;
  return t;
}

// ASSERT_TRUE needs a void function and returns from this helper alone; after a failed refresh the
// calling test still runs on.
void refresh(TempStore& s, const TaskRecords& tasks, int64_t cut, std::optional<std::set<std::string>> keys,
             const attribute::World& world = {}) {
  auto r = refresh_tasks(s.db.connection(), world, tasks, cut, keys);
  ASSERT_TRUE(r) << r.error().text();
}

TEST(TaskRows, PlaceAndTotalsFromRawAndRolledCalls) {
  TempStore s;
  ASSERT_TRUE(s.db.connection().exec(
      "INSERT INTO calls (key, host_id, agent, session, at_ms, day, kind, status, input, output, cache_read, "
      "cache_write_short, cache_write_long, cache_write_unknown, reasoning, fact, task_key, cost_usd, tool_calls, "
      "context_tokens, context_window) VALUES "
      "('a', 'h', 'codex', 's', 1, 'd', 'call', 'ok', 10, 1, 0, 1, 1, 1, 0, '{}', 'mixed', NULL, 2, 50, 100),"
      "('b', 'h', 'codex', 's', 1, 'd', 'compaction', 'ok', 20, 2, 0, 0, 0, 0, 0, '{}', 'mixed', NULL, NULL, 1, 0);"
      "INSERT INTO tasks_rolled (task_key, agent, input, output, cache_read, cache_write, cost_usd, "
      "cost_unknown_tokens, calls, tool_calls, peak_context_ratio, compactions) VALUES "
      "('mixed', 'claude-code', 100, 10, 5, 0, 0.5, 0, 3, 1, 0.75, 0)"));
  // For `mixed` the two raw calls and the rolled row add up: input 10+20+100=130, cache writes
  // 1+1+1=3, calls 2+3=5 since the compaction counts as a call, tool calls 2+1=3 with NULL adding
  // nothing. The raw calls have no cost, so all their tokens are unknown cost: 14+22=36. The peak
  // is the larger of 50/100 and the rolled 0.75; the zero context window gives no ratio.
  TaskRecords tasks;
  tasks["empty"] = task("empty", "ws:c:1", 5);
  tasks["mixed"] = task("mixed", "ws:c@fix:2", 5);
  tasks["odd"] = task("odd", "not a peer id", 5);
  tasks["shell"] = task("shell", "ws:c:3", 5);
  // Roles come from peer facts, whether or not the peer id reads, and so
  // does the agent of a task no call tells it of.
  attribute::World world;
  // The shell preset yields a role but no agent word, so the agent column stays NULL where the
  // default peer preset gives claude-code.
  auto shell = testing::peer("ws:c:3", 0);
  shell.preset = "shell";
  world.peers = {testing::peer("ws:c:1", 0), testing::peer("not a peer id", 0), shell};
  refresh(s, tasks, 0, std::nullopt, world);
  EXPECT_EQ(s.rows("SELECT task_key, project_id, canvas_id, layer_id, role, agent, input, output, cache_read, "
                   "cache_write, cost_usd, cost_unknown_tokens, calls, tool_calls, peak_context_ratio, compactions "
                   "FROM tasks ORDER BY task_key"),
            (Rows{"empty|ws|c|base|No role|claude-code|0|0|0|0|NULL|0|0|0|NULL|0",
                  "mixed|ws|c|fix|NULL|codex|130|13|5|3|0.5|36|5|3|0.75|1",
                  "odd|NULL|NULL|NULL|No role|claude-code|0|0|0|0|NULL|0|0|0|NULL|0",
                  "shell|ws|c|base|No role|NULL|0|0|0|0|NULL|0|0|0|NULL|0"}));
}

TEST(TaskRows, OnlyTasksInsideTheWindowHaveRows) {
  struct Case {
    int64_t cut;
    Rows want;
  };
  // The moments are 50, 100 and 0, the last for a task without times. A cut of 100 keeps `late`
  // because the bound is inclusive, while zero and negative cuts keep even the timeless task.
  for (const Case& c : {Case{0, {"early", "late", "timeless"}}, Case{-5, {"early", "late", "timeless"}},
                        Case{100, {"late"}}}) {
    TempStore s;
    TaskRecords tasks;
    tasks["early"] = task("early", std::nullopt, 50);
    tasks["late"] = task("late", std::nullopt, 100);
    tasks["timeless"] = task("timeless", std::nullopt, std::nullopt);
    refresh(s, tasks, c.cut, std::nullopt);
    EXPECT_EQ(s.rows("SELECT task_key FROM tasks ORDER BY task_key"), c.want) << c.cut;
  }
}

TEST(TaskRows, UpTo64KeysAreRefreshedOneByOneAndMoreRewriteAll) {
  for (size_t given : {64u, 65u}) {
    TempStore s;
    TaskRecords tasks;
    std::set<std::string> keys;
    for (size_t i = 0; i < given; ++i) {
      std::string key = "t" + std::to_string(i);
      tasks[key] = task(key, std::nullopt, 1);
      keys.insert(key);
    }
    tasks["untouched"] = task("untouched", std::nullopt, 1);
    refresh(s, tasks, 0, std::nullopt);
    // A row whose record is gone, and a given key without a record.
    ASSERT_TRUE(s.db.connection().exec(
        "INSERT INTO tasks (task_key, kind, status, input, output, cache_read, cache_write, cost_unknown_tokens, "
        "calls, tool_calls, compactions) VALUES ('stale', 'bridge', 'done', 0, 0, 0, 0, 0, 0, 0, 0)"));
    // `t0` is still among the given keys but has no record, so its row must go on both paths.
    // `stale` is not among the keys: 64 keys leave its row alone, while 65 rewrite the whole table
    // and drop it.
    tasks.erase("t0");
    refresh(s, tasks, 0, keys);
    EXPECT_EQ(s.value("SELECT count(*) FROM tasks WHERE task_key = 't0'"), "0") << given;
    EXPECT_EQ(s.value("SELECT count(*) FROM tasks WHERE task_key = 'stale'"), given == 64 ? "1" : "0") << given;
    EXPECT_EQ(s.value("SELECT count(*) FROM tasks WHERE task_key = 'untouched'"), "1") << given;
  }
}

TEST(TaskRows, ChangesTellTimesFromClassFields) {
  TempStore s;
  TaskRecords tasks;
  tasks["same"] = task("same", "ws:c:1", 5);
  tasks["later"] = task("later", "ws:c:1", 5);
  tasks["failed"] = task("failed", "ws:c:1", 5);
  refresh(s, tasks, 0, std::nullopt);
  // A later end changes the row but not the class of the calls, whereas a new status changes both.
  // The removed `same` appears just in the class set, as there is no record left to write a row
  // from.
  tasks["later"].ended_ms = 9;
  tasks["failed"].status = attribute::TaskStatus::Failed;
  tasks["new"] = task("new", std::nullopt, 1);
  tasks.erase("same");
  tasks["same2"] = task("same2", std::nullopt, 1);
  auto changes = task_changes(s.db.connection(), attribute::World{}, tasks, 0);
  ASSERT_TRUE(changes) << changes.error().text();
  EXPECT_EQ(changes->class_changed, (std::set<std::string>{"failed", "new", "same", "same2"}));
  EXPECT_EQ(changes->row_changed, (std::vector<std::string>{"failed", "later", "new", "same2"}));
}

}  // namespace
}  // namespace usage_db
