/*
 * Checks how the derived columns are computed and how they are stored. The first test needs no
 * database: it runs a table of calls and attributions against a fixed set of tasks and one
 * interrupted turn. The second writes values to a real row, with and without a cost, and reads
 * them back for comparison.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "usage_db/derived.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

namespace attribute = usage_stats::attribute;
namespace facts = usage_stats::facts;
using attribute::TaskInfo;
using attribute::TaskKind;
using attribute::TaskStatus;

// An attribution by a hook binding, which alone does not make a call approximate. The task key is
// the part that varies, and it need not exist in the task map.
attribute::Attribution in_terminal(std::optional<std::string> task_key) {
  return attribute::Attribution{.peer_id = "p",
                                .project_id = "ws",
                                .canvas_id = "c",
                                .layer_id = "base",
                                .role = "No role",
                                .task_key = std::move(task_key),
                                .attributed_by = attribute::AttributedBy::Binding,
                                .task_by = attribute::TaskBy::Hook,
                                .binding_by = attribute::BindingBy::Hook};
}

// The default time of 15 lies inside the interrupted turn used below, so most cases also show that
// the turn matters only to direct tasks. The counts are distinct powers of two, so a sum tells
// exactly which were added: 63 is the first six without the 64.
facts::Call call_of(facts::Kind kind, int64_t at_ms = 15) {
  auto c = testing::call("k", at_ms);
  c.kind = kind;
  c.counts = facts::Counts{1, 2, 4, 8, 16, 32, 64};
  return c;
}

TEST(DerivedColumns, ClassReworkApproxAndShares) {
  std::map<std::string, TaskInfo> tasks;
  // Returns a reference into the map so that a case can set one more field on the same line. Later
  // insertions do not invalidate it, as `std::map` keeps its elements in place.
  auto add = [&](std::string key, TaskKind kind, TaskStatus status) -> TaskInfo& {
    TaskInfo& t = tasks[key];
    t.task_key = key;
    t.kind = kind;
    t.status = status;
    return t;
  };
  // Left running on purpose: its calls are still direct or waste, which shows the status is not
  // consulted for direct tasks.
  add("direct", TaskKind::Direct, TaskStatus::Running);
  add("running", TaskKind::Bridge, TaskStatus::Running);
  add("done", TaskKind::Bridge, TaskStatus::Done);
  add("failed", TaskKind::Bridge, TaskStatus::Failed);
  add("abandoned", TaskKind::Bridge, TaskStatus::Abandoned);
  add("superseded", TaskKind::Bridge, TaskStatus::Superseded);
  add("no_result", TaskKind::Bridge, TaskStatus::NoResult);
  add("rework", TaskKind::Bridge, TaskStatus::Done).rework_of_key = "done";
  add("delivered", TaskKind::Bridge, TaskStatus::Done).start_by = attribute::TaskBy::Delivered;
  attribute::World w;
  w.turns = {facts::Turn{"p", 10, 20, facts::TurnEnd::Interrupted}};
  const Cached turns = build_cached(std::move(w));

  // Has no task, so its approximate tokens can come only from the binding.
  auto backfilled = in_terminal(std::nullopt);
  backfilled.binding_by = attribute::BindingBy::Backfill;
  const attribute::Attribution nobody{};
  struct Case {
    const char* name;
    facts::Call call;
    attribute::Attribution who;
    const char* klass;
    bool rework;
    uint64_t approx;
    bool in_shares;
  };
  // The direct call at 25 is past the turn and the one at 20 sits on its last millisecond, which
  // still counts as interrupted. "gone" has no entry in the map and must act like no task. The
  // side call shows that a class of ok does not bring a call into the shares, and the adjustment
  // that the shares need no peer.
  const Case cases[] = {
      {"adjustment", call_of(facts::Kind::Adjustment), nobody, "adjustment", false, 0, true},
      {"no task", call_of(facts::Kind::Call), in_terminal(std::nullopt), "none", false, 0, true},
      {"unknown task", call_of(facts::Kind::Call), in_terminal("gone"), "none", false, 0, true},
      {"direct", call_of(facts::Kind::Call, 25), in_terminal("direct"), "direct", false, 0, true},
      {"direct interrupted", call_of(facts::Kind::Call, 20), in_terminal("direct"), "waste", false, 0, true},
      {"bridge in interrupted turn", call_of(facts::Kind::Call, 15), in_terminal("done"), "ok", false, 0, true},
      {"running", call_of(facts::Kind::Call), in_terminal("running"), "none", false, 0, true},
      {"failed", call_of(facts::Kind::Call), in_terminal("failed"), "waste", false, 0, true},
      {"abandoned", call_of(facts::Kind::Call), in_terminal("abandoned"), "waste", false, 0, true},
      {"superseded", call_of(facts::Kind::Call), in_terminal("superseded"), "waste", false, 0, true},
      {"no result", call_of(facts::Kind::Call), in_terminal("no_result"), "no_result", false, 0, true},
      {"rework", call_of(facts::Kind::Compaction), in_terminal("rework"), "ok", true, 0, true},
      {"delivered", call_of(facts::Kind::Call), in_terminal("delivered"), "ok", false, 63, true},
      {"backfilled", call_of(facts::Kind::Call), backfilled, "none", false, 63, true},
      {"side in terminal", call_of(facts::Kind::Side), in_terminal("done"), "ok", false, 0, false},
      {"outside terminals", call_of(facts::Kind::Call), nobody, "none", false, 0, false},
  };
  for (const Case& c : cases) {
    const Derived d = derived(c.call, c.who, tasks, turns);
    EXPECT_EQ(d.klass, c.klass) << c.name;
    EXPECT_EQ(d.is_rework, c.rework) << c.name;
    EXPECT_EQ(d.approx, c.approx) << c.name;
    EXPECT_EQ(d.in_shares, c.in_shares) << c.name;
    // The key is passed through as it came, also for the task that is not in the map.
    EXPECT_EQ(d.task_key, c.who.task_key) << c.name;
  }
}

TEST(DerivedColumns, WrittenRowsKeepTheirCostUnlessOneIsGiven) {
  testing::TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ASSERT_TRUE(s.db.ingest_deferred("h", "sp", testing::lines({testing::call("k", 1)}), 100));
  // Cost and version are set by hand to values no price lookup would give, so it is plain below
  // whether they were kept.
  ASSERT_TRUE(s.db.connection().exec("UPDATE calls SET cost_usd = 1.5, price_version = 'old'"));
  const int64_t id = std::stoll(s.value("SELECT id FROM calls"));
  Derived d;
  d.peer_id = "p";
  d.klass = "ok";
  // One past what fits would be enough; the largest unsigned value must be stored as the largest
  // signed one.
  d.approx = UINT64_MAX;
  ASSERT_TRUE(write_derived(s.db.connection(), id, d, std::nullopt));
  EXPECT_EQ(s.rows("SELECT peer_id, class, approx, cost_usd, price_version FROM calls"),
            testing::Rows{"p|ok|9223372036854775807|1.5|old"});
  // Both cost columns change together when a price is given.
  ASSERT_TRUE(write_derived(s.db.connection(), id, d, usage_stats::prices::Priced{"new", 2.25}));
  EXPECT_EQ(s.rows("SELECT cost_usd, price_version FROM calls"), testing::Rows{"2.25|new"});

  // Read back, the row equals what was written (its approx capped); one
  // value apart, it does not.
  auto st = s.db.connection().prepare(
      "SELECT peer_id, project_id, canvas_id, layer_id, role, task_key, attributed_by, binding_by, task_by, class, "
      "is_rework, approx, in_shares FROM calls");
  ASSERT_TRUE(st && *st->step());
  // The query lists the columns in the order `read_derived` expects, starting at column 0.
  Derived stored = read_derived(*st, 0);
  // The value in memory was never capped, only the stored one, so it is set to the capped number
  // before comparing.
  d.approx = 9223372036854775807u;
  EXPECT_TRUE(d.same_as(stored));
  d.approx = 1;
  EXPECT_FALSE(d.same_as(stored));
}

}  // namespace
}  // namespace usage_db
