/*
 * Tests the derive pass and the attribution cache against a temporary store. Facts go in through
 * `ingest`, `derive` runs the pass, and the results are read back with SQL as rows whose columns
 * are joined by `|`. Several tests change rows directly in the database between two passes: a
 * value that survives shows the row was not rewritten, and one that is corrected shows it was. The
 * cache is observed through `cache()`, which is null when nothing is loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_db/db.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

namespace facts = usage_stats::facts;
using testing::Rows;
using testing::TempStore;

// One minute in milliseconds, the unit of the times in these tests. Direct task keys end in the
// prompt's time, so a prompt at `40 * kMin` gives `direct:ws:c:2:2400000`.
constexpr int64_t kMin = 60'000;
const std::string kPeer = "ws:c:2";

facts::Prompt direct_prompt(int64_t at_ms) { return facts::Prompt{kPeer, at_ms, facts::PromptKind::Direct, {}}; }
facts::Turn turn(int64_t start_ms, int64_t end_ms, facts::TurnEnd end) {
  return facts::Turn{kPeer, start_ms, end_ms, end};
}

// `first` numbers the batch's lines. Later batches in a test pass a higher value; sending the same
// batch with the same value stores nothing, which the cache test uses. A failed assertion ends
// only this helper, not the test that called it.
void ingest(TempStore& s, std::vector<facts::Fact> batch, uint64_t first = 1) {
  auto r = s.db.ingest_deferred("h", "sp", testing::lines(std::move(batch), first), 100);
  ASSERT_TRUE(r) << r.error().text();
}

void derive(TempStore& s) {
  auto r = s.db.derive();
  ASSERT_TRUE(r) << r.error().text();
}

// A terminal bound to session s1 with two direct conversations: one that
// finished, one whose turn was interrupted.
std::vector<facts::Fact> terminal_facts() {
  return {testing::peer(kPeer, 0),
          testing::binding(kPeer, "s1", 0),
          direct_prompt(0),
          turn(0, 5 * kMin, facts::TurnEnd::Done),
          direct_prompt(40 * kMin),
          turn(40 * kMin, 41 * kMin, facts::TurnEnd::Interrupted)};
}

TEST(DerivePass, AnIngestedBatchGetsAttributedPricedCallsAndTaskRows) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  auto batch = terminal_facts();
  batch.push_back(testing::call("done-call", 1 * kMin));
  // At 2430000 ms, inside the interrupted turn from 2400000 to 2460000, so its class is waste
  // rather than direct.
  batch.push_back(testing::call("interrupted-call", 40 * kMin + 30'000));
  // Its session has no terminal bound to it. It is still priced, but has no peer and therefore
  // stays out of the shares.
  batch.push_back(testing::call("outside", 1 * kMin, 10, usage::Agent::ClaudeCode, "no-terminal"));
  auto unknown = testing::call("unknown-model", 2 * kMin);
  unknown.model = "no-such-model";
  batch.push_back(unknown);
  ingest(s, batch);
  derive(s);

  EXPECT_EQ(s.rows("SELECT key, peer_id, project_id, canvas_id, layer_id, task_key, attributed_by, task_by, class, "
                   "in_shares, cost_usd > 0, price_version IS NOT NULL FROM calls ORDER BY key"),
            (Rows{"done-call|ws:c:2|ws|c|base|direct:ws:c:2:0|binding|hook|direct|1|1|1",
                  "interrupted-call|ws:c:2|ws|c|base|direct:ws:c:2:2400000|binding|hook|waste|1|1|1",
                  "outside|NULL|NULL|NULL|NULL|NULL|NULL|none|none|0|1|1",
                  "unknown-model|ws:c:2|ws|c|base|direct:ws:c:2:0|binding|hook|direct|1|NULL|0"}));
  // Each call counts 100 input and 10 output tokens. The first task has two calls, hence 200 and
  // 20, and the 110 tokens of the call with the unknown model are reported as having no known
  // cost. The outside call appears in no task.
  EXPECT_EQ(s.rows("SELECT task_key, kind, status, project_id, layer_id, recipient_peer, calls, input, output, "
                   "cost_usd > 0, cost_unknown_tokens FROM tasks ORDER BY task_key"),
            (Rows{"direct:ws:c:2:0|direct|done|ws|base|ws:c:2|2|200|20|1|110",
                  "direct:ws:c:2:2400000|direct|abandoned|ws|base|ws:c:2|1|100|10|1|0"}));
  EXPECT_EQ(s.rows("SELECT * FROM dirty"), Rows{});
  EXPECT_EQ(*s.db.meta("derived_dirty"), "0");
}

TEST(DerivePass, ACleanStoreAsksForNoWork) {
  // Nothing dirty and no pass owed: the world is not even loaded.
  for (const char* owed : {"", "0", "10"}) {
    TempStore s;
    if (*owed) {
      ASSERT_TRUE(s.db.set_meta("derived_dirty", owed));
    }
    derive(s);
    EXPECT_EQ(s.db.cache(), nullptr) << owed;
  }
  TempStore s;
  // The owed flag alone starts a pass on an otherwise empty store, which loads the world and
  // resets the flag.
  ASSERT_TRUE(s.db.set_meta("derived_dirty", "1"));
  derive(s);
  EXPECT_NE(s.db.cache(), nullptr);
  EXPECT_EQ(*s.db.meta("derived_dirty"), "0");
}

TEST(DerivePass, AnUnreadableStoredCallOrFactIsSkippedAndItsMarkCleared) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  auto batch = terminal_facts();
  batch.push_back(testing::call("good", 1 * kMin));
  batch.push_back(testing::call("bad", 1 * kMin));
  ingest(s, batch);
  // Rows spoiled on disk after they were stored: a call and one fact.
  ASSERT_TRUE(s.db.connection().exec(
      "UPDATE calls SET fact = '{\"v\":' WHERE key = 'bad';"
      "UPDATE facts SET fact = 'not json' WHERE type = 'turn' AND at_ms = 2400000;"));
  derive(s);
  // The bad call keeps the class it had when it was stored, because it is skipped before any value
  // is written.
  EXPECT_EQ(s.rows("SELECT key, class FROM calls ORDER BY key"), (Rows{"bad|none", "good|direct"}));
  EXPECT_EQ(s.rows("SELECT * FROM dirty"), Rows{});
  // The next batch is derived as usual.
  ingest(s, {testing::call("later", 2 * kMin)}, 20);
  derive(s);
  EXPECT_EQ(s.value("SELECT class FROM calls WHERE key = 'later'"), "direct");
  EXPECT_EQ(s.rows("SELECT * FROM dirty"), Rows{});
}

// Each batch marks its new calls by the ids above its start: every batch's
// calls since the last pass are derived, the earliest batch's too, also
// when a call deleted between them let a later one take its id.
TEST(DerivePass, TheNewCallsOfEveryBatchSinceTheLastPassAreDerived) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ingest(s, terminal_facts());
  ingest(s, {testing::call("seed", 1 * kMin)}, 10);
  derive(s);
  ingest(s, {testing::call("a1", 1 * kMin), testing::call("a2", 1 * kMin)}, 20);
  // The ids so far are 1 for seed, 2 for a1 and 3 for a2. Deleting the row with the highest id
  // lets SQLite hand 3 out again, so b1 gets it and the query below gives "2,3".
  ASSERT_TRUE(s.db.connection().exec("DELETE FROM calls WHERE key = 'a2'"));
  ingest(s, {testing::call("b1", 2 * kMin)}, 30);
  // The session is marked for its adjustments as well, even though no vendor total was stored for
  // it.
  EXPECT_EQ(s.marks(), (Rows{"adj|s1", "call|a1", "call|b1"}));
  EXPECT_EQ(s.value("SELECT group_concat(id) FROM calls WHERE key IN ('a1', 'b1')"), "2,3");
  derive(s);
  EXPECT_EQ(s.rows("SELECT key, class FROM calls ORDER BY key"), (Rows{"a1|direct", "b1|direct", "seed|direct"}));
  EXPECT_EQ(s.rows("SELECT * FROM dirty"), Rows{});
}

TEST(DerivePass, ATaskThatEndedLaterHasItsRowRewritten) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  // The prompt has no turn end yet, so its task is still running after the first pass.
  ingest(s, {testing::peer(kPeer, 0), testing::binding(kPeer, "s1", 0), direct_prompt(0),
             testing::call("c", 1 * kMin)});
  derive(s);
  EXPECT_EQ(s.rows("SELECT status FROM tasks"), Rows{"running"});
  // The turn ends and the terminal closes after it; the call itself is
  // not marked by either.
  ingest(s, {turn(0, 5 * kMin, facts::TurnEnd::Done), facts::PeerClosed{kPeer, 8 * kMin, std::nullopt}}, 10);
  derive(s);
  EXPECT_EQ(s.rows("SELECT class FROM calls"), Rows{"direct"});
  // The end is the closing of the terminal at 8 minutes, 480000 ms, not the end of the turn at
  // 300000. The call's class was direct before and stays so; only the task row had to change,
  // which the pass must notice without a marked call.
  EXPECT_EQ(s.rows("SELECT status, ended_ms FROM tasks"), Rows{"done|480000"});
}

// A total at 60000 ms for a run that started at 1000. Its 10 output tokens equal those of one test
// call, so only input is left over for an adjustment.
facts::VendorTotal total_of(std::string session, uint64_t input) {
  auto t = testing::vendor_total("vt:" + session, 60'000, session);
  t.run_start_ms = 1000;
  facts::Counts counts;
  counts.input = input;
  counts.output = 10;
  t.models = {facts::ModelCounts{"claude-sonnet-4-5", counts}};
  return t;
}

TEST(DerivePass, AdjustmentsAreRebuiltForTheMarkedSessionOnly) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  // Each session has one call of 100 input tokens inside its run. The totals of 500 and 300
  // therefore leave adjustments of 400 and 200.
  ingest(s, {testing::peer(kPeer, 0), testing::binding(kPeer, "s1", 0), total_of("s1", 500), total_of("s2", 300),
             testing::call("c1", 2000, 10, usage::Agent::ClaudeCode, "s1"),
             testing::call("c2", 2000, 10, usage::Agent::ClaudeCode, "s2")});
  derive(s);
  const char* adjustments =
      "SELECT key, host_id, input, run_start_ms, peer_id, class, in_shares, cost_usd > 0 FROM calls "
      "WHERE kind = 'adjustment' ORDER BY key";
  // The second session has no terminal, so its adjustment has no peer, yet it counts in the
  // shares: adjustments do so regardless of attribution. The host id is the empty string the pass
  // stores them under.
  EXPECT_EQ(s.rows(adjustments), (Rows{"adj:s1:1000:claude-sonnet-4-5||400|1000|ws:c:2|adjustment|1|1",
                                       "adj:s2:1000:claude-sonnet-4-5||200|1000|NULL|adjustment|1|1"}));
  // Both spoiled; only s1 is marked, so only s1 comes back as computed.
  ASSERT_TRUE(s.db.connection().exec(
      "UPDATE calls SET input = 1 WHERE kind = 'adjustment';"
      "INSERT INTO dirty (kind, value) VALUES ('adj', 's1')"));
  derive(s);
  EXPECT_EQ(s.rows("SELECT key, input FROM calls WHERE kind = 'adjustment' ORDER BY key"),
            (Rows{"adj:s1:1000:claude-sonnet-4-5|400", "adj:s2:1000:claude-sonnet-4-5|1"}));
  // Neither pass so far was a full one, so the count has not been written at all.
  EXPECT_EQ(*s.db.meta("unchecked_runs"), std::nullopt);
  // A full rebuild puts every session right and counts the unchecked runs.
  ASSERT_TRUE(s.db.connection().exec("INSERT INTO dirty (kind, value) VALUES ('all', 'x')"));
  derive(s);
  EXPECT_EQ(s.rows("SELECT key, input FROM calls WHERE kind = 'adjustment' ORDER BY key"),
            (Rows{"adj:s1:1000:claude-sonnet-4-5|400", "adj:s2:1000:claude-sonnet-4-5|200"}));
  EXPECT_EQ(*s.db.meta("unchecked_runs"), "0");
}

TEST(DerivePass, ANewRootRederivesTheCallsNotFoundByABinding) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  auto lone = testing::call("lone", 1 * kMin, 10, usage::Agent::ClaudeCode, "no-terminal");
  // Lies below the root added later, and no binding covers its session, so only the directory can
  // attribute it.
  lone.cwd = "/src/ws/sub";
  auto bound = testing::call("bound", 1 * kMin);
  // Also inside the new root, which makes this the check that a binding wins over a directory.
  bound.cwd = "/src/ws";
  ingest(s, {testing::peer(kPeer, 0), testing::binding(kPeer, "s1", 0), lone, bound});
  derive(s);
  EXPECT_EQ(s.rows("SELECT key, project_id, attributed_by FROM calls ORDER BY key"),
            (Rows{"bound|ws|binding", "lone|NULL|NULL"}));
  // A bound call's row is left alone by the root's pass: a value changed
  // behind the store's back stays.
  ASSERT_TRUE(s.db.connection().exec("UPDATE calls SET class = 'changed' WHERE key = 'bound'"));
  // There is no `derive` call after this because adding a root runs the pass itself; the rows
  // below already show its result.
  ASSERT_TRUE(s.db.add_project_root(ProjectRoot{"other", "/src/ws", std::nullopt}, "Other"));
  // The lone call now has a project but no peer and no task, so its class stays none and it is
  // outside the shares. Its layer is base although the root names none.
  EXPECT_EQ(s.rows("SELECT key, project_id, layer_id, attributed_by, class, in_shares FROM calls ORDER BY key"),
            (Rows{"bound|ws|base|binding|changed|1", "lone|other|base|cwd|none|0"}));
}

TEST(DerivePass, AFailedPassKeepsItsWorkAndDropsTheCache) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ingest(s, terminal_facts());
  derive(s);
  ingest(s, {testing::call("c", 1 * kMin)}, 10);
  // Created after the batch is stored, so the call is already in. The pass then fails at its first
  // update of a call, inside the open transaction.
  ASSERT_TRUE(s.db.connection().exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON calls BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_FALSE(s.db.derive());
  EXPECT_EQ(s.db.cache(), nullptr);
  // The marks are still there and the call has its initial class, so once the trigger is gone a
  // plain second pass completes the work.
  EXPECT_EQ(s.marks(), (Rows{"adj|s1", "call|c"}));
  EXPECT_EQ(s.value("SELECT class FROM calls WHERE key = 'c'"), "none");
  ASSERT_TRUE(s.db.connection().exec("DROP TRIGGER refuse"));
  derive(s);
  EXPECT_NE(s.db.cache(), nullptr);
  EXPECT_EQ(s.value("SELECT class FROM calls WHERE key = 'c'"), "direct");
  EXPECT_EQ(s.rows("SELECT * FROM dirty"), Rows{});
}

TEST(AttributionCache, WritesThatChangeTheWorldDropIt) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ASSERT_TRUE(s.db.ensure_cache());
  ASSERT_NE(s.db.cache(), nullptr);
  ingest(s, terminal_facts());
  // New turns and prompts make the loaded world out of date, so storing them must drop it. The
  // next pass loads it again with both turns.
  EXPECT_EQ(s.db.cache(), nullptr);
  derive(s);
  ASSERT_NE(s.db.cache(), nullptr);
  EXPECT_EQ(s.db.cache()->world.turns.size(), 2u);
  // The same batch again stores nothing and keeps the cache.
  ingest(s, terminal_facts());
  EXPECT_NE(s.db.cache(), nullptr);
  // A root is recorded (and derived at once): the new cache has it.
  ASSERT_TRUE(s.db.add_project_root(ProjectRoot{"ws", "/src/ws", std::nullopt}, "WS"));
  ASSERT_NE(s.db.cache(), nullptr);
  EXPECT_EQ(s.db.cache()->world.roots, (std::vector<ProjectRoot>{{"ws", "/src/ws", std::nullopt}}));
  ASSERT_TRUE(s.db.delete_all());
  EXPECT_EQ(s.db.cache(), nullptr);
}

TEST(AttributionCache, InterruptedTurnsByPeerWithBothBoundsInside) {
  // Only interrupted turns are kept: the finished turn of "q" leaves no entry, and the two of "p"
  // are grouped under one key.
  usage_stats::attribute::World w;
  w.turns = {facts::Turn{"p", 10, 20, facts::TurnEnd::Interrupted}, facts::Turn{"q", 0, 100, facts::TurnEnd::Done},
             facts::Turn{"p", 30, 40, facts::TurnEnd::Interrupted}};
  const Cached c = build_cached(std::move(w));
  EXPECT_EQ(c.interrupted.size(), 1u);
  EXPECT_EQ(c.interrupted.at("p"), (std::vector<TurnSpan>{{10, 20}, {30, 40}}));
  struct Case {
    const char* peer;
    int64_t at;
    bool inside;
  };
  // Both ends of a span count as inside, so 10, 20, 30 and 40 match while 9 and the gap at 25 do
  // not. A peer without any turns, "r", gives false.
  for (const Case& k : {Case{"p", 9, false}, Case{"p", 10, true}, Case{"p", 20, true}, Case{"p", 25, false},
                        Case{"p", 30, true}, Case{"p", 40, true}, Case{"q", 50, false}, Case{"r", 15, false}}) {
    EXPECT_EQ(c.in_interrupted_turn(k.peer, k.at), k.inside) << k.peer << " " << k.at;
  }
}

}  // namespace
}  // namespace usage_db
