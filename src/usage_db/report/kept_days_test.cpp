// Reports on one store handle keep the days they read whole; each report
// must still say exactly what a handle that kept nothing reads from the
// rows, after any change to the calls or the task rows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "usage_db/db.h"
#include "usage_db/testing/rows.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::CallRow;
using testing::TaskRow;

constexpr int64_t kDay = 86'400'000;
constexpr int64_t kHour = 3'600'000;
constexpr int64_t kFirst = 20'000 * kDay;  // a midnight
constexpr int64_t kDays = 6;
constexpr int64_t kEnd = kFirst + kDays * kDay;

// Calls on days 0, 1, 2, 4 and 5 (none on day 3): of two projects, of
// tasks and between them, some outside the shares, costs that do not add
// up exactly in binary.
void seed(Db& db) {
  // n runs from 1 to 40, eight calls a day: k1 to k8 on day 0, k9 to k16 on day 1, k17 to k24 on
  // day 2, k25 to k32 on day 4 and k33 to k40 on day 5. The tests below pick calls by these keys,
  // so changing the loops moves their cases.
  int n = 0;
  for (int64_t day : {0, 1, 2, 4, 5}) {
    for (int64_t hour = 1; hour <= 8; ++hour) {
      ++n;
      CallRow row{.key = fmt::format("k{}", n), .at_ms = kFirst + day * kDay + hour * kHour};
      row.project_id = n % 3 == 0 ? "p2" : "p1";
      row.peer_id = fmt::format("{}:c:n{}", *row.project_id, n % 2);
      row.session = fmt::format("s{}", n % 4);
      row.role = n % 2 == 0 ? "Coder" : "Reviewer";
      row.layer_id = "base";
      if (n % 5 != 0) row.task_key = fmt::format("t{}", n % 4);
      row.status_class = n % 4 == 1 ? "waste" : "ok";
      row.in_shares = n % 7 != 0;
      row.cost_usd = n % 6 == 0 ? std::nullopt : std::optional<double>(0.1 * n + 0.01);
      row.input = 100 + n;
      row.output = 7 * n;
      row.cache_read = 1000;
      testing::insert(db, row);
    }
  }
  for (int t = 0; t < 4; ++t) {
    testing::insert(db, TaskRow{.task_key = fmt::format("t{}", t),
                                .status = t == 2 ? "failed" : "done",
                                .project_id = "p1",
                                .started_ms = kFirst + kHour});
  }
}

void exec(Db& db, const std::string& sql) {
  auto done = db.connection().exec(sql);
  ASSERT_TRUE(done) << done.error().text();
}

// An absent project means all projects, and both ends are included. A later start need not split a
// day: from 2:00 on day 0 a range still holds all of p2's seeded calls of that day, since the
// first is k3 at 3:00.
struct Range {
  std::optional<std::string> project;
  int64_t from_ms;
  int64_t to_ms;
};

// Whole ranges, ranges that cut a day at either end, one project.
const std::vector<Range> kRanges = {
    {std::nullopt, kFirst, kEnd},
    {std::nullopt, kFirst + kDay + 3 * kHour, kEnd},
    {std::nullopt, kFirst, kFirst + 4 * kDay + 5 * kHour},
    {std::string("p1"), kFirst, kEnd},
    {std::string("p2"), kFirst + 2 * kHour, kEnd},
};

void expect_as_read_afresh(Db& db, const std::filesystem::path& path, const std::string& after) {
  // Opened after the change, so this handle starts with no kept days.
  auto fresh = Db::open(path, testing::test_day);
  ASSERT_TRUE(fresh) << fresh.error().text();
  for (const Range& range : kRanges) {
    // Twice on the handle that keeps days: once as it reads them, once as
    // it kept them.
    for (int pass = 0; pass < 2; ++pass) {
      // The report first catches up with the changes and drops the days they touched. The second
      // pass finds nothing new to drop, so it takes the days the first one kept.
      auto kept = db.report(range.project, range.from_ms, range.to_ms);
      ASSERT_TRUE(kept) << kept.error().text();
      auto read = fresh->report(range.project, range.from_ms, range.to_ms);
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_TRUE(*kept == *read) << after << ", " << range.project.value_or("all projects") << " from "
                                  << range.from_ms << ", pass " << pass;
      // EXPECT_EQ on doubles is exact. A kept day must add its costs in the order one pass over
      // the rows would, since another order can change the last bit.
      EXPECT_EQ(kept->total.cost_usd, read->total.cost_usd) << after;
      EXPECT_EQ(kept->total.input, read->total.input) << after;
    }
  }
}

TEST(KeptDays, EveryReportSaysWhatTheRowsSayAfterEachChange) {
  testing::TempStore s;
  seed(s.db);
  struct Change {
    const char* what;
    std::function<void(Db&)> make;
  };
  // The changes pile up on one store and one handle, so each meets the days kept by the check
  // before it. Order matters: "nothing" fills the cache first, t3 is deleted before it is put
  // back, and deleting everything comes last.
  const std::vector<Change> changes = {
      {"nothing", [](Db&) {}},
      {"a call added inside a day read before",
       [](Db& db) {
         // 4:30 on day 1 lies between k12 and k13. The update hook notes only the row id of an
         // insert; catch_up looks it up to learn which day to forget.
         testing::insert(db, CallRow{.key = "late1", .at_ms = kFirst + kDay + 4 * kHour + kHour / 2, .input = 5});
       }},
      {"a call added after the last of a day read before",
       [](Db& db) { testing::insert(db, CallRow{.key = "late2", .at_ms = kFirst + kDay + 9 * kHour, .input = 6}); }},
      {"a call of a day between two read ones",
       [](Db& db) { testing::insert(db, CallRow{.key = "gap1", .at_ms = kFirst + 3 * kDay + kHour, .input = 9}); }},
      {"a call before every other",
       [](Db& db) { testing::insert(db, CallRow{.key = "early", .at_ms = kFirst, .cost_usd = 0.3, .input = 2}); }},
      {"a cost changed", [](Db& db) { exec(db, "UPDATE calls SET cost_usd = 0.7 WHERE key = 'k3'"); }},
      {"a call moved to the other project",
       [](Db& db) { exec(db, "UPDATE calls SET project_id = 'p2' WHERE key = 'k9'"); }},
      {"a call deleted", [](Db& db) { exec(db, "DELETE FROM calls WHERE key = 'k12'"); }},
      {"a task's status changed",
       [](Db& db) { exec(db, "UPDATE tasks SET status = 'abandoned' WHERE task_key = 't1'"); }},
      {"a task row gone", [](Db& db) { exec(db, "DELETE FROM tasks WHERE task_key = 't3'"); }},
      {"a task row new", [](Db& db) { testing::insert(db, TaskRow{.task_key = "t3", .kind = "direct"}); }},
      {"a change rolled back",
       [](Db& db) {
         // The rollback also undoes what the triggers wrote to the temporary tables, but not the
         // row ids the update hook has already noted. Looking those up finds no row, so they make
         // no day forgotten.
         exec(db,
              "BEGIN; DELETE FROM calls WHERE key = 'k20'; UPDATE tasks SET status = 'failed'; "
              "INSERT INTO calls (key, host_id, agent, session, at_ms, day, kind, status, input, output, "
              "cache_read, cache_write_short, cache_write_long, cache_write_unknown, reasoning, fact, in_shares) "
              "SELECT 'x' || key, host_id, agent, session, at_ms, day, kind, status, input, output, cache_read, "
              "cache_write_short, cache_write_long, cache_write_unknown, reasoning, fact, 1 FROM calls; ROLLBACK");
       }},
      {"a project deleted", [](Db& db) { ASSERT_TRUE(db.delete_project("p2")); }},
      {"old calls rolled up", [](Db& db) { ASSERT_TRUE(db.retain(kFirst + 9 * kDay, 7, 365)); }},
      {"everything deleted", [](Db& db) { ASSERT_TRUE(db.delete_all()); }},
  };
  for (const Change& change : changes) {
    change.make(s.db);
    expect_as_read_afresh(s.db, s.path, change.what);
  }
}

TEST(KeptDays, ChangesCommittedThroughAnotherHandleAreSeen) {
  testing::TempStore s;
  seed(s.db);
  expect_as_read_afresh(s.db, s.path, "seeded");
  {
    auto other = Db::open(s.path, testing::test_day);
    ASSERT_TRUE(other) << other.error().text();
    exec(*other, "UPDATE calls SET input = input + 1000 WHERE key = 'k10'");
    testing::insert(*other, CallRow{.key = "other", .at_ms = kFirst + 4 * kHour + kHour / 3, .input = 3});
  }
  expect_as_read_afresh(s.db, s.path, "changed through another handle");
}

TEST(KeptDays, AReportIsTheSameWhenItsFirstDayWasKeptWholeBefore) {
  testing::TempStore s;
  seed(s.db);
  // First a range holding days 1 and 2 whole, then one that starts inside
  // day 1 and one that ends inside day 2.
  ASSERT_TRUE(s.db.report(std::nullopt, kFirst + kDay, kFirst + 3 * kDay - 1));
  expect_as_read_afresh(s.db, s.path, "days 1 and 2 kept");
  // Day 1 was kept from its first call, k9 at 1:00. From 2:00 the first row is k10, so the kept
  // day does not match and rows are read; from midnight it is k9 and the kept day can be taken.
  for (int64_t from : {kFirst + kDay + 2 * kHour, kFirst + kDay}) {
    // An end at 4:00 on day 2 includes k20 but not k24, the last call of the kept day, so that day
    // is read from the rows; midnight of day 3 lies past it.
    for (int64_t to : {kFirst + 2 * kDay + 4 * kHour, kFirst + 3 * kDay}) {
      auto kept = s.db.report(std::nullopt, from, to);
      // A new handle each round, so that days kept for one pair of ends cannot serve the next.
      auto fresh = Db::open(s.path, testing::test_day);
      ASSERT_TRUE(kept && fresh);
      auto read = fresh->report(std::nullopt, from, to);
      ASSERT_TRUE(read);
      EXPECT_TRUE(*kept == *read) << from << ".." << to;
    }
  }
}

}  // namespace
}  // namespace usage_db
