/*
 * Exercises the export listings against a real store: rows are inserted with the testing helpers,
 * adjusted by SQL where a helper has no field for it, and read back through a single listing or
 * export_rows. The tests fix the project filter, the sort order with its ties, the sums over calls
 * and daily rows, and how NULL, negative and mistyped values come out. Two sets of row types with
 * the same names are in play: the unqualified ones are inserted, those under exports are expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_db/db.h"
#include "usage_db/testing/rows.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

namespace exports = usage_stats::exports;
using testing::CallRow;
using testing::DailyRow;
using testing::LayerRow;
using testing::TaskRow;
using testing::TempStore;

// Throws instead of asserting, because a fatal gtest assertion can only be used in a function
// returning void. An exception fails the running test.
exports::Export exported(TempStore& s, std::optional<std::string> project) {
  auto e = s.db.export_rows(project);
  if (!e) throw std::runtime_error(e.error().text());
  return std::move(*e);
}

// Reduces rows to one text field, chosen by a member pointer, so that order and membership can be
// compared as a plain list.
template <typename Row>
std::vector<std::string> keys(const std::vector<Row>& rows, std::string Row::*key) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.*key);
  return out;
}

using Strings = std::vector<std::string>;

TEST(ExportListing, AnEmptyStoreGivesEmptyListsAndThePriceVersion) {
  TempStore s;
  exports::Export e = exported(s, std::nullopt);
  EXPECT_EQ(e.rows(), 0u);
  // The version comes from the store's price table and not from any row, so it is present even
  // with nothing to export.
  EXPECT_FALSE(e.price_version.empty());
  EXPECT_EQ(e.price_version, s.db.prices().version);
}

TEST(ExportListing, OneProjectByExactIdOrAll) {
  TempStore s;
  // Both p2 and p1 have time 2 and p2 goes in first; the listing breaks the tie by key, so p1 is
  // expected before p2.
  testing::insert(s.db, CallRow{.key = "p2", .at_ms = 2, .project_id = "p"});
  testing::insert(s.db, CallRow{.key = "p1", .at_ms = 2, .kind = "adjustment", .project_id = "p"});
  testing::insert(s.db, CallRow{.key = "big", .at_ms = 1, .kind = "compaction", .project_id = "P"});
  // A call without a project is listed only when no project is asked for, since NULL = ?1 is not
  // true for any id.
  testing::insert(s.db, CallRow{.key = "none", .at_ms = 0});
  testing::insert(s.db, TaskRow{.task_key = "t", .status = "failed", .project_id = "p"});
  testing::insert(s.db, LayerRow{.project_id = "p", .layer_id = "base"});
  testing::insert(s.db, DailyRow{.day = "d", .project_id = "p"});
  struct Case {
    std::optional<std::string> project;
    Strings calls;
    size_t others;  // tasks, layers and daily groups
  };
  // The ids "p" and "P" are different projects: "P" finds its one call and none of the other rows.
  // The 3 for "p" is one task, one layer and one daily group, and asking for all gives the same 3
  // because no other project has any.
  for (const Case& c : {Case{std::nullopt, {"none", "big", "p1", "p2"}, 3}, Case{"p", {"p1", "p2"}, 3},
                        Case{"P", {"big"}, 0}, Case{"x", {}, 0}}) {
    exports::Export e = exported(s, c.project);
    EXPECT_EQ(keys(e.calls, &exports::CallRow::key), c.calls) << c.project.value_or("all");
    EXPECT_EQ(e.tasks.size() + e.layers.size() + e.daily.size(), c.others) << c.project.value_or("all");
  }
}

TEST(ExportListing, CallsWithEveryColumnAndCountsNeverBelowZero) {
  TempStore s;
  testing::insert(s.db, CallRow{.key = "k",
                                .at_ms = 7,
                                .day = "d7",
                                .agent = "codex",
                                .peer_id = "p:c:1",
                                .project_id = "p",
                                .canvas_id = "c",
                                .layer_id = "base",
                                .role = "Coder",
                                .task_key = "p:c@base/t1",
                                .cost_usd = std::nullopt,
                                .input = -3,
                                .output = 2,
                                .reasoning = 4});
  // These columns are set by SQL after the insert. The update has no WHERE, which is fine with a
  // single row in the table.
  ASSERT_TRUE(s.db.connection().exec(
      "UPDATE calls SET tool_calls = -1, duration_ms = 50, binding_by = 'hook', price_version = 'v9'"));
  auto calls = s.db.calls(std::nullopt);
  ASSERT_TRUE(calls) << calls.error().text();
  // Model, session, kind and status were not given to the insert and show the helper's defaults.
  // The stored -3 for input and -1 for tool_calls both come out as 0; for tool_calls, which is
  // optional, that differs from absent.
  exports::CallRow want{.key = "k",
                        .at = {7},
                        .day = "d7",
                        .agent = "codex",
                        .model = "claude-sonnet-4-5",
                        .session = "s1",
                        .kind = "call",
                        .status = "ok",
                        .project_id = "p",
                        .canvas_id = "c",
                        .layer_id = "base",
                        .role = "Coder",
                        .task_key = "p:c@base/t1",
                        .binding_by = "hook",
                        .task_by = std::nullopt,
                        .input = 0,
                        .output = 2,
                        .reasoning = 4,
                        .cost_usd = std::nullopt,
                        .price_version = "v9",
                        .tool_calls = 0,
                        .duration_ms = 50};
  EXPECT_EQ(*calls, std::vector<exports::CallRow>{want});
}

TEST(ExportListing, TasksByCreationElseStartWithTheirApproximateStart) {
  TempStore s;
  testing::insert(s.db, TaskRow{.task_key = "b", .created_ms = 5, .start_by = "delivered"});
  testing::insert(s.db, TaskRow{.task_key = "a", .created_ms = 5, .start_by = "prompt"});
  testing::insert(s.db, TaskRow{.task_key = "s2", .started_ms = 2});
  testing::insert(s.db, TaskRow{.task_key = "s1", .started_ms = 9});
  testing::insert(s.db, TaskRow{.task_key = "z", .kind = "direct"});
  auto tasks = s.db.tasks(std::nullopt);
  ASSERT_TRUE(tasks) << tasks.error().text();
  // The sort value is created_ms, or started_ms where that is NULL: s2 has 2, a and b have 5 and
  // are ordered by key, s1 has 9. The task z has neither time and comes first, as SQLite sorts
  // NULL before numbers.
  EXPECT_EQ(keys(*tasks, &exports::TaskRow::task_key), (Strings{"z", "s2", "a", "b", "s1"}));
  std::vector<bool> approximate;
  for (const auto& t : *tasks) approximate.push_back(t.approximate);
  // Only b was started by "delivered"; the "prompt" of a does not count as approximate, nor does a
  // start without a source.
  EXPECT_EQ(approximate, (std::vector<bool>{false, false, false, true, false}));
}

TEST(ExportListing, LayersWithAllTheirCallsAndTasks) {
  TempStore s;
  testing::insert(s.db, LayerRow{.project_id = "p", .layer_id = "quiet", .name = "Quiet"});
  testing::insert(s.db, LayerRow{.project_id = "p", .layer_id = "unpriced", .lines_added = -4});
  testing::insert(s.db, LayerRow{.project_id = "q", .layer_id = "quiet"});
  // Two tasks but no calls: the layer still appears, through the left join, with zero tokens and
  // no cost. The tasks are counted in a subquery, so they do not multiply the sums over calls.
  testing::insert(s.db, TaskRow{.task_key = "t1", .project_id = "p", .layer_id = "quiet"});
  testing::insert(s.db, TaskRow{.task_key = "t2", .project_id = "p", .layer_id = "quiet"});
  // The three cache write counts add up to the single cache_write of 1 + 2 + 3 = 6. With no cost
  // on its only call, the layer has no cost either, rather than 0.
  testing::insert(s.db, CallRow{.key = "c1",
                                .at_ms = 1,
                                .project_id = "p",
                                .layer_id = "unpriced",
                                .cost_usd = std::nullopt,
                                .input = 5,
                                .cache_write_short = 1,
                                .cache_write_long = 2,
                                .cache_write_unknown = 3});
  // Project q has no layer row "unpriced", so this call belongs to no listed layer. Its 50 would
  // show up in p's layer if the join compared the layer id alone.
  testing::insert(s.db, CallRow{.key = "c2", .at_ms = 1, .project_id = "q", .layer_id = "unpriced", .input = 50});
  auto layers = s.db.layers(std::nullopt);
  ASSERT_TRUE(layers) << layers.error().text();
  std::vector<exports::LayerRow> want{
      {.project_id = "p", .layer_id = "quiet", .kind = "layer", .name = "Quiet", .tasks = 2, .cost_usd = std::nullopt},
      {.project_id = "p", .layer_id = "unpriced", .kind = "layer", .lines_added = 0, .input = 5, .cache_write = 6},
      {.project_id = "q", .layer_id = "quiet", .kind = "layer"}};
  EXPECT_EQ(*layers, want);
}

TEST(ExportListing, DailyGroupsPerCanvasWithEmptyTextsAbsent) {
  TempStore s;
  testing::insert(s.db, DailyRow{.day = "d1",
                                 .project_id = "p",
                                 .canvas_id = "c1",
                                 .layer_id = "base",
                                 .role = "Coder",
                                 .input = 1,
                                 .cost_usd = 0.5});
  // Differs from the row above in in_shares, which is not a grouping column, so the two merge into
  // one record with input 1 + 2 = 3.
  testing::insert(s.db, DailyRow{.day = "d1",
                                 .project_id = "p",
                                 .canvas_id = "c1",
                                 .layer_id = "base",
                                 .role = "Coder",
                                 .in_shares = false,
                                 .input = 2,
                                 .cost_usd = 0.25});
  // The same group but for its canvas, which keeps it a record of its own with input 4.
  testing::insert(
      s.db,
      DailyRow{.day = "d1", .project_id = "p", .canvas_id = "c2", .layer_id = "base", .role = "Coder", .input = 4});
  testing::insert(s.db, DailyRow{.day = "d0", .model = "", .status_class = "ok", .is_rework = true, .calls = 3});
  auto daily = s.db.daily(std::nullopt);
  ASSERT_TRUE(daily) << daily.error().text();
  // Four rows went in and three groups come out. The check is fatal because the lines below index
  // into the result.
  ASSERT_EQ(daily->size(), 3u);
  EXPECT_EQ(
      (*daily)[0],
      (exports::DailyRow{
          .day = "d0", .agent = "claude-code", .status_class = "ok", .is_rework = true, .calls = 3, .cost_usd = 0.0}));
  // Two canvases: two records, in and out of the shares summed together.
  std::vector<uint64_t> inputs{(*daily)[1].input, (*daily)[2].input};
  // The two records agree in every column the listing sorts by, and the canvas is not one of them,
  // so either may come first. Sorting the inputs keeps the test independent of that.
  std::sort(inputs.begin(), inputs.end());
  EXPECT_EQ(inputs, (std::vector<uint64_t>{3, 4}));
  EXPECT_EQ((*daily)[1].layer_id, "base");
}

TEST(ExportListing, AValueOfTheWrongTypeOrAFailingListingEndsTheExport) {
  TempStore s;
  testing::insert(s.db, CallRow{.key = "k", .at_ms = 1});
  ASSERT_TRUE(s.db.connection().exec("UPDATE calls SET input = 'many'"));
  auto bad = s.db.export_rows(std::nullopt);
  ASSERT_FALSE(bad);
  // The number in the message counts from 1: input is the sixteenth name in kCallColumns.
  EXPECT_EQ(bad.error().text(), "usage statistics database: column 16 (input) holds a text where a count is wanted");

  TempStore t;
  testing::insert(t.db, CallRow{.key = "k", .at_ms = 1});
  // Calls and tasks are listed before layers, so two listings have already succeeded when this one
  // fails; the caller still gets only the error and no partial export.
  ASSERT_TRUE(t.db.connection().exec("DROP TABLE layers"));
  auto failed = t.db.export_rows(std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "usage statistics database: no such table: layers");
}

}  // namespace
}  // namespace usage_db
