/*
 * Checks that layer records survive the way into the table and back, and what happens to values
 * the table cannot hold or should not contain. Each test opens its own TempStore, writes through
 * upsert_layer and reads back through layer() or claims(). Where a state cannot be reached through
 * a Layer, such as a negative count or a blob, the test puts it in place with plain SQL.
 */
#include <gtest/gtest.h>

#include <limits>

#include "usage_db/db.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::Rows;
using testing::TempStore;

// Every field is set, so that a column lost or swapped on the way shows up when whole records are
// compared.
Layer full_layer(std::string project, std::string layer) {
  return Layer{.project_id = std::move(project),
               .layer_id = std::move(layer),
               .kind = "task",
               .name = "Fix the parser",
               .created_ms = 1000,
               .archived_ms = 5000,
               .outcome = "merged",
               .merge_method = "ancestor",
               .merged_ms = 4000,
               .lines_added = 120,
               .lines_removed = 7,
               .merge_commit = "c0ffee"};
}

// A failed ASSERT_TRUE returns from this helper only; the calling test records the failure and
// goes on.
void upsert(TempStore& s, const Layer& layer) {
  auto r = s.db.upsert_layer(layer);
  ASSERT_TRUE(r) << r.error().text();
}

TEST(LayerRecords, AnUpsertReplacesEveryColumnAbsentValuesIncluded) {
  TempStore s;
  upsert(s, full_layer("p", "l1"));
  auto stored = s.db.layer("p", "l1");
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(*stored, full_layer("p", "l1"));

  Layer bare{.project_id = "p", .layer_id = "l1", .kind = "scratch"};
  upsert(s, bare);
  EXPECT_EQ(*s.db.layer("p", "l1"), bare);
  // The raw row shows that the nine absent fields are stored as NULL, which a comparison of Layer
  // values alone would not tell apart from another encoding read as absent.
  EXPECT_EQ(s.rows("SELECT * FROM layers"), (Rows{"p|l1|scratch|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}));
}

TEST(LayerRecords, APairWithoutARowIsAbsent) {
  TempStore s;
  upsert(s, full_layer("p", "l1"));
  for (auto [project, layer] : {std::pair{"p", "l2"}, {"q", "l1"}, {"", ""}}) {
    auto stored = s.db.layer(project, layer);
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_FALSE(stored->has_value()) << project << "/" << layer;
  }
}

TEST(LayerRecords, LineCountsKeepToTheSignedRangeOfTheTable) {
  TempStore s;
  Layer big = full_layer("p", "big");
  big.lines_added = std::numeric_limits<uint64_t>::max();
  upsert(s, big);
  // The count given is 2^64 - 1; it is stored as 2^63 - 1, the largest signed 64-bit integer.
  EXPECT_EQ(s.value("SELECT lines_added FROM layers WHERE layer_id = 'big'"), "9223372036854775807");
  EXPECT_EQ(s.db.layer("p", "big")->value().lines_added, uint64_t{9223372036854775807});

  // A negative count is read as none changed; a null stays absent.
  ASSERT_TRUE(s.db.connection().exec("UPDATE layers SET lines_removed = -3, lines_added = NULL"));
  auto stored = s.db.layer("p", "big");
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ((*stored)->lines_removed, uint64_t{0});
  EXPECT_EQ((*stored)->lines_added, std::nullopt);
}

TEST(LayerRecords, AStoredValueOfTheWrongTypeIsAnError) {
  struct Case {
    const char* update;
    const char* column;
  };
  // SQLite does not turn a blob into text on storing it, so x'00ff' reaches the reader as a blob.
  // The column name expected in the message ties each read position to its entry in kColumns, for
  // instance 7 to lines_added.
  for (const Case& c : {Case{"created_ms = 'yesterday'", "created_ms"}, Case{"lines_added = 1.5", "lines_added"},
                        Case{"name = x'00ff'", "name"}, Case{"merge_commit = x'ab'", "merge_commit"}}) {
    TempStore s;
    upsert(s, full_layer("p", "l1"));
    ASSERT_TRUE(s.db.connection().exec(std::string("UPDATE layers SET ") + c.update));
    auto stored = s.db.layer("p", "l1");
    ASSERT_FALSE(stored) << c.update;
    EXPECT_TRUE(stored.error().is<Error::Database>());
    EXPECT_NE(stored.error().text().find(c.column), std::string::npos) << stored.error().text();
  }
}

TEST(LayerRecords, ClaimsListTheMergeCommitsByProjectThenLayer) {
  TempStore s;
  auto with_commit = [](std::string project, std::string layer, std::optional<std::string> commit) {
    Layer l = full_layer(std::move(project), std::move(layer));
    l.merge_commit = std::move(commit);
    return l;
  };
  // The rows go in out of order, so the sorted result must come from the query; p/b has no commit
  // and is left out.
  upsert(s, with_commit("q", "a", "c3"));
  upsert(s, with_commit("p", "z", "c2"));
  upsert(s, with_commit("p", "b", std::nullopt));
  upsert(s, with_commit("p", "a", "c1"));
  auto claims = s.db.claims();
  ASSERT_TRUE(claims) << claims.error().text();
  EXPECT_EQ(*claims, (std::vector<LayerClaim>{{"p", "a", "c1"}, {"p", "z", "c2"}, {"q", "a", "c3"}}));
}

}  // namespace
}  // namespace usage_db
