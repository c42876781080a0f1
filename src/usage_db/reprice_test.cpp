/*
 * Checks the repricing sweep against temporary stores whose calls have lost their costs. The tests
 * build such a store, run one or more steps, then compare the returned counts with the calls and
 * meta rows left behind. They cover a full sweep, an empty store, stored cursors of several forms
 * and a batch of zero.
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

// Calls 1..n as an older table left them: without a cost, nothing dirty.
// Every third has a model no table knows.
void unpriced_calls(TempStore& s, int n) {
  ASSERT_TRUE(s.db.enable(0));
  std::vector<facts::Fact> batch;
  for (int i = 1; i <= n; ++i) {
    auto c = testing::call("k" + std::to_string(i), i);
    if (i % 3 == 0) c.model = "no-such-model";
    batch.push_back(c);
  }
  ASSERT_TRUE(s.db.ingest_deferred("h", "sp", testing::lines(batch), 100));
  ASSERT_TRUE(s.db.derive());
  // Clearing the costs after derive() has run leaves no dirty marks, so what a step marks comes
  // from the sweep alone.
  ASSERT_TRUE(s.db.connection().exec("UPDATE calls SET cost_usd = NULL, price_version = NULL"));
}

Db::Repriced step(TempStore& s, uint64_t batch) {
  auto r = s.db.reprice(batch);
  EXPECT_TRUE(r) << r.error().text();
  return r.value_or(Db::Repriced{});
}

TEST(Repricing, StepsSweepEveryCallOnceAndRecordTheTable) {
  TempStore s;
  unpriced_calls(s, 10);
  const std::string version = s.db.prices().version;
  std::vector<uint64_t> marked;
  // Four steps are enough; the bound ends the loop if done never comes.
  for (int i = 0; i < 20; ++i) {
    auto r = step(s, 2);
    marked.push_back(r.marked);
    if (r.done) break;
  }
  // Known models at ids 1 2 4 5 7 8 10, two per step.
  EXPECT_EQ(marked, (std::vector<uint64_t>{2, 2, 2, 1}));
  EXPECT_EQ(s.rows("SELECT id FROM calls WHERE cost_usd IS NULL ORDER BY id"), (Rows{"3", "6", "9"}));
  EXPECT_EQ(s.value("SELECT count(*) FROM calls WHERE price_version = '" + version + "'"), "7");
  EXPECT_EQ(*s.db.meta("priced_with"), version);
  EXPECT_EQ(*s.db.meta("reprice_cursor"), std::nullopt);
  EXPECT_EQ(s.rows("SELECT * FROM dirty"), Rows{});
  // Swept with this table: nothing more is looked at.
  ASSERT_TRUE(s.db.set_meta("derived_dirty", "1"));
  // The flag set by hand shows whether derive() ran: a step for a finished version returns before
  // reaching it.
  auto again = step(s, 2);
  EXPECT_EQ(again.marked, 0u);
  EXPECT_TRUE(again.done);
  EXPECT_EQ(*s.db.meta("derived_dirty"), "1");  // no derivation ran
}

TEST(Repricing, AnEmptyStoreIsSweptAtOnce) {
  TempStore s;
  auto r = step(s, 0);
  EXPECT_EQ(r.marked, 0u);
  // The largest id counts as 0 here, and the first window already ends at 25.
  EXPECT_TRUE(r.done);
  EXPECT_EQ(*s.db.meta("priced_with"), s.db.prices().version);
}

TEST(Repricing, ACursorCountsOnlyForTheCurrentTable) {
  const std::string v = TempStore().db.prices().version;
  struct Case {
    std::string cursor;
    uint64_t marked;  // with batch 10 over ids 1..6, known at 1 2 4 5
  };
  // A cursor of 3 leaves ids 4 and 5 to mark. The last four texts have another version, no number
  // or no space, so the sweep starts at 0 and marks 1, 2, 4 and 5.
  for (const Case& c : {Case{"3 " + v, 2}, Case{"+3 " + v, 2}, Case{"3 older-table", 4}, Case{"abc " + v, 4},
                        Case{"3", 4}, Case{"", 4}}) {
    TempStore s;
    unpriced_calls(s, 6);
    ASSERT_TRUE(s.db.set_meta("reprice_cursor", c.cursor));
    auto r = step(s, 10);
    EXPECT_EQ(r.marked, c.marked) << c.cursor;
    EXPECT_TRUE(r.done) << c.cursor;
  }
}

TEST(Repricing, ABatchOfZeroWorksAsOneAndLeavesTheRestForLater) {
  TempStore s;
  unpriced_calls(s, 4);
  // The batch fills at id 1, which becomes the cursor; as 1 is below the largest id, 4, the sweep
  // is not done.
  auto r = step(s, 0);
  EXPECT_EQ(r.marked, 1u);
  EXPECT_FALSE(r.done);
  EXPECT_EQ(*s.db.meta("reprice_cursor"), "1 " + s.db.prices().version);
  EXPECT_EQ(s.rows("SELECT id FROM calls WHERE cost_usd IS NOT NULL"), Rows{"1"});
}

}  // namespace
}  // namespace usage_db
