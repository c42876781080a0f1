/*
 * Checks what a usage report holds for a time range and an optional project, by filling a
 * temporary store and comparing the finished report with sums worked out by hand. Raw calls, tasks
 * and daily totals are inserted directly as rows, while gaps, hosts, turns and metadata go in
 * through the database's own methods. The tests then read the result through two helpers, one that
 * unwraps the report and one that flattens a breakdown into short strings. The store is new in
 * each test, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "usage_db/db.h"
#include "usage_db/testing/rows.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using report::Amount;
using report::Report;
using testing::CallRow;
using testing::DailyRow;
using testing::TaskRow;
using testing::TempStore;

// Days of the test store are "day-N", N the UTC day number; five digits
// keep their texts in time order.
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kHour = 3'600'000;
// Midnight UTC of day 20000, which is 1'728'000'000'000 ms. So kBase + n * kDay is the first
// millisecond of day(n), and kBase + kDay - 1 is the last one of day(0).
constexpr int64_t kBase = 20'000 * kDay;
std::string day(int n) { return fmt::format("day-{}", 20'000 + n); }

// Turns a failed report into an exception carrying its error text, so a test can use the result
// directly. A test that expects the failure has to call s.db.report itself.
Report report(TempStore& s, std::optional<std::string> project, int64_t from_ms, int64_t to_ms) {
  auto r = s.db.report(project, from_ms, to_ms);
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

// Each entry as "key=input tokens".
std::vector<std::string> inputs(const std::vector<report::KeyAmount>& list) {
  // Keeps the order of the list, so comparing the strings also checks how the report sorts its
  // entries.
  std::vector<std::string> out;
  for (const auto& [key, amount] : list) out.push_back(fmt::format("{}={}", key, amount.input));
  return out;
}

using Strings = std::vector<std::string>;

// The in-range calls that count are a, f, b, c and e: 100 + 200 + 10 + 7 + 3 = 320 input tokens.
// Each breakdown has to add up to that same sum.
TEST(Report, RawCallsFoldIntoTotalsOutcomesSessionsAndTaskModels) {
  TempStore s;
  // The outcome of a call comes from its task here: the calls of t1 are stored with class "waste"
  // but are listed under the task's status, "failed". The start times, one millisecond apart, fix
  // the order in which the two tasks are expected.
  testing::insert(s.db, TaskRow{.task_key = "t1", .status = "failed", .project_id = "p", .started_ms = kBase});
  testing::insert(s.db, TaskRow{.task_key = "d1", .kind = "direct", .project_id = "p", .started_ms = kBase + 1});
  auto at = [](int hour) { return kBase + hour * kHour; };
  // A failed task's call, and one of another model in the same task.
  testing::insert(s.db, CallRow{.key = "a",
                                .at_ms = at(1),
                                .peer_id = "p:c:1",
                                .project_id = "p",
                                .layer_id = "base",
                                .role = "Coder",
                                .task_key = "t1",
                                .status_class = "waste",
                                .cost_usd = 0.5,
                                .input = 100,
                                .output = 10});
  testing::insert(s.db, CallRow{.key = "f",
                                .at_ms = at(2),
                                .model = "claude-opus-4-1",
                                .peer_id = "p:c:1",
                                .project_id = "p",
                                .layer_id = "base",
                                .role = "Coder",
                                .task_key = "t1",
                                .status_class = "waste",
                                .is_rework = true,
                                .input = 200});
  // Between tasks, without a price, one count stored below zero.
  testing::insert(s.db, CallRow{.key = "b",
                                .at_ms = at(3),
                                .session = "s2",
                                .project_id = "p",
                                .cost_usd = std::nullopt,
                                .input = 10,
                                .output = 1,
                                .cache_read = -5,
                                .reasoning = 50});
  // Has no task, like the call before it, but must be listed as "adjustment" and not as "between".
  // It counts in the totals, while its session s3 does not count.
  testing::insert(s.db, CallRow{.key = "c",
                                .at_ms = at(4),
                                .session = "s3",
                                .kind = "adjustment",
                                .peer_id = "p:c:1",
                                .project_id = "p",
                                .status_class = "adjustment",
                                .input = 7});
  // Not started in a Korvale terminal: only in `outside`.
  testing::insert(
      s.db,
      CallRow{.key = "d", .at_ms = at(5), .session = "s4", .peer_id = "p:c:2", .in_shares = false, .input = 1000});
  // A direct conversation whose call named no model.
  testing::insert(s.db, CallRow{.key = "e",
                                .at_ms = at(6),
                                .model = std::nullopt,
                                .project_id = "p",
                                .task_key = "d1",
                                .status_class = "direct",
                                .approx = 3,
                                .input = 3});
  // Outside the range.
  testing::insert(s.db, CallRow{.key = "late", .at_ms = kBase + kDay, .project_id = "p", .input = 99});

  // Ends on the last millisecond of day 0, so the call at kBase + kDay is one millisecond too
  // late.
  Report r = report(s, std::nullopt, kBase, kBase + kDay - 1);
  EXPECT_TRUE(r.raw_outcomes);
  EXPECT_EQ(inputs(r.by_outcome), (Strings{"adjustment=7", "between=10", "direct=3", "failed=300"}));
  // The empty key collects the calls without a role: 10 + 7 + 3 = 20.
  EXPECT_EQ(inputs(r.by_role), (Strings{"=20", "Coder=300"}));
  EXPECT_EQ(inputs(r.by_layer), (Strings{"=20", "base=300"}));
  EXPECT_EQ(inputs(r.by_day), (Strings{day(0) + "=320"}));
  ASSERT_EQ(r.by_model.size(), 3u);
  // A call without a model gets a group of its own under the empty name, which sorts first.
  EXPECT_EQ(r.by_model[0].model, "");
  EXPECT_EQ(r.total.input, 320u);
  // The stored -5 counts as zero; it must neither lower the sum nor wrap around in an unsigned
  // count.
  EXPECT_EQ(r.total.cache_read, 0u);
  EXPECT_EQ(r.total.reasoning, 50u);
  // Only call a sets a price of its own. The calls f, c and e keep the row's default of 0.01, and
  // the unpriced call adds nothing.
  EXPECT_DOUBLE_EQ(r.total.cost_usd, 0.5 + 0.01 * 3);
  EXPECT_EQ(r.total.cost_unknown_tokens, 11u);  // the unpriced call's tokens, its reasoning not among them
  EXPECT_EQ(r.waste.input, 300u);
  EXPECT_EQ(r.rework.input, 200u);
  EXPECT_EQ(r.direct.input, 3u);
  EXPECT_EQ(r.adjustment.input, 7u);
  EXPECT_EQ(r.approx_tokens, 3u);
  EXPECT_EQ(r.outside.input, 1000u);
  EXPECT_EQ(r.sessions, 2u);  // s1 and s2; not the adjustment's nor the outside call's
  ASSERT_EQ(r.tasks.size(), 2u);
  EXPECT_EQ(r.tasks[0].row.task_key, "t1");
  // The model with the larger use leads: f has 200 input tokens against 100 in and 10 out for a.
  EXPECT_EQ(r.tasks[0].top_model, "claude-opus-4-1");
  // The only call of d1 names no model, so the task has no top model, rather than an empty name.
  EXPECT_EQ(r.tasks[1].top_model, std::nullopt);
}

// The inputs are distinct powers of two, so a sum shows exactly which rows were counted: 17 is 1 +
// 16, the raw and the daily row of "p". Without a project the rows that name none count too,
// giving 127.
TEST(Report, OneProjectOrAll) {
  TempStore s;
  testing::insert(s.db, CallRow{.key = "p", .at_ms = kBase, .project_id = "p", .input = 1});
  testing::insert(s.db, CallRow{.key = "q", .at_ms = kBase, .project_id = "q", .input = 2});
  testing::insert(s.db, CallRow{.key = "none", .at_ms = kBase, .input = 4});
  // Differs from "p" only in case. If ids were compared without regard to case, project "p" would
  // give 25 instead of 17.
  testing::insert(s.db, CallRow{.key = "P", .at_ms = kBase, .project_id = "P", .input = 8});
  testing::insert(s.db, DailyRow{.day = day(0), .project_id = "p", .input = 16});
  testing::insert(s.db, DailyRow{.day = day(0), .project_id = "q", .input = 32});
  testing::insert(s.db, DailyRow{.day = day(0), .input = 64});
  struct Case {
    std::optional<std::string> project;
    uint64_t input;
  };
  // "%" has to match nothing; read as a pattern it would match other projects' rows.
  for (const Case& c : {Case{std::nullopt, 127}, Case{"p", 17}, Case{"q", 34}, Case{"%", 0}}) {
    EXPECT_EQ(report(s, c.project, kBase, kBase + kDay - 1).total.input, c.input) << c.project.value_or("all");
  }
}

TEST(Report, RolledUpDaysCountWholeAndOutcomesNeedARawRange) {
  TempStore s;
  const int64_t point = kBase + kDay + 12 * kHour;  // rolled up through the middle of day 1
  ASSERT_TRUE(s.db.set_meta("rolled_up_through", fmt::format("{}", point)));
  testing::insert(s.db, TaskRow{.task_key = "t", .status = "done"});
  testing::insert(s.db, DailyRow{.day = day(0), .status_class = "waste", .input = 1, .cache_write = 5});
  testing::insert(s.db, DailyRow{.day = day(1), .status_class = "waste", .input = 10});
  // A second group of the same day and class, apart from the one above only by its canvas. The two
  // have to be added, 10 + 20 = 30.
  testing::insert(s.db, DailyRow{.day = day(1), .canvas_id = "c2", .status_class = "waste", .input = 20});
  testing::insert(s.db, DailyRow{.day = day(1), .status_class = "ok", .in_shares = false, .input = 1000});
  testing::insert(s.db,
                  CallRow{.key = "raw", .at_ms = point + kHour, .task_key = "t", .status_class = "ok", .input = 100});

  // From the roll-up point on, inside a rolled-up day: the day's groups
  // add to the totals and the trend, not to the outcomes.
  Report raw = report(s, std::nullopt, point, kBase + 2 * kDay - 1);
  // The range starts exactly at the roll-up point, which is still late enough for outcomes taken
  // from raw calls.
  EXPECT_TRUE(raw.raw_outcomes);
  EXPECT_EQ(raw.rolled_up_through, point);
  EXPECT_EQ(inputs(raw.by_outcome), (Strings{"done=100"}));
  // Day 1 gives 10 + 20 from its daily groups and 100 from the raw call. The group with 1000 is
  // outside the shares and stays out.
  EXPECT_EQ(inputs(raw.by_day), (Strings{day(1) + "=130"}));
  EXPECT_EQ(raw.waste.input, 30u);

  // One millisecond earlier the outcomes are the status classes of both.
  Report mixed = report(s, std::nullopt, point - 1, kBase + 2 * kDay - 1);
  EXPECT_FALSE(mixed.raw_outcomes);
  // The raw call moves from "done", its task's status, to "ok", its own class, because daily
  // groups have only the class to offer.
  EXPECT_EQ(inputs(mixed.by_outcome), (Strings{"ok=100", "waste=30"}));

  // One hour inside a rolled-up day has the whole day; its cache writes
  // are all of unknown lifetime.
  Report hour = report(s, std::nullopt, kBase + 3 * kHour, kBase + 4 * kHour);
  EXPECT_EQ(hour.total.input, 1u);
  EXPECT_EQ(hour.total.cache_write_unknown, 5u);
  // Only a daily group falls in this range, and it adds no session to the count.
  EXPECT_EQ(hour.sessions, 0u);
}

TEST(Report, NothingInRangeStillCarriesPeriodsAndCoverage) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(5));
  ASSERT_TRUE(s.db.set_meta("unchecked_runs", "2"));
  Report r = report(s, "p", kBase, kBase + kDay);
  // The period opened at 5 lies long before the range and is still listed, uncut and without an
  // end.
  EXPECT_EQ(r.periods, (std::vector<Period>{{5, std::nullopt}}));
  EXPECT_EQ(r.coverage.unchecked_runs, 2u);
  EXPECT_EQ(r.total, Amount{});
  EXPECT_EQ(r.sessions, 0u);
  EXPECT_TRUE(r.by_day.empty() && r.by_outcome.empty() && r.tasks.empty() && r.layers.empty() && r.turns.empty());
  EXPECT_EQ(r.from_ms, kBase);
  EXPECT_EQ(r.to_ms, kBase + kDay);
}

TEST(Report, CoverageIsNarrowedToTheRangeAndProject) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  // The last argument is the start of a gap, which lasts 10 ms. Both ends of the range are
  // inclusive, so a gap that merely touches one is kept.
  auto kept = testing::gap("h1", 1, 2, kBase - 10);      // ends exactly at the start
  auto dropped = testing::gap("h1", 3, 4, kBase - 11);   // ends 1 ms before it
  auto at_end = testing::gap("h1", 5, 6, kBase + kDay);  // starts exactly at the end
  auto beyond = testing::gap("h1", 7, 8, kBase + kDay + 1);
  for (const auto& g : {kept, dropped, at_end, beyond}) ASSERT_TRUE(s.db.record_gap("h1", g));
  // Only h1 has a name, so it is listed as "one" and the others by their ids. The flag is false
  // for h3, which keeps it off the list although it has a turn in the range.
  ASSERT_TRUE(s.db.note_host("h1", "one", true, std::nullopt));
  ASSERT_TRUE(s.db.note_host("h2", std::nullopt, true, std::nullopt));
  ASSERT_TRUE(s.db.note_host("h3", std::nullopt, false, std::nullopt));
  ASSERT_TRUE(s.db.note_host("h4", std::nullopt, true, std::nullopt));
  auto ingest = [&](const char* host, std::vector<usage_stats::facts::Fact> facts) {
    // A failed assertion in this lambda leaves only the lambda; the test goes on with the next
    // host.
    auto done = s.db.ingest_deferred(host, "sp", testing::lines(std::move(facts)), kBase);
    ASSERT_TRUE(done) << done.error().text();
  };
  ingest("h1", {testing::turn("p:c:1", kBase + 5, kBase + 6)});
  ingest("h2", {testing::turn("q:c:1", kBase + 5, kBase + 6)});
  ingest("h3", {testing::turn("p:c:2", kBase + 5, kBase + 6)});
  ingest("h4", {testing::turn("p:c:3", kBase - 5, kBase + 6)});  // started before the range
  ASSERT_TRUE(s.db.set_meta("rolled_up_through", fmt::format("{}", kBase)));
  ASSERT_TRUE(s.db.set_meta("late_calls", "4"));

  Report all = report(s, std::nullopt, kBase, kBase + kDay);
  EXPECT_EQ(all.coverage.gaps, (std::vector<usage_stats::facts::Gap>{kept, at_end}));
  EXPECT_EQ(all.coverage.logs_off, (Strings{"h2", "one"}));
  EXPECT_EQ(all.coverage.late_calls, 0u);  // the range starts at the roll-up point

  EXPECT_EQ(report(s, "p", kBase, kBase + kDay).coverage.logs_off, (Strings{"one"}));
  // The project id is a prefix of the peer id taken as it is: "%" is no pattern.
  EXPECT_EQ(report(s, "%", kBase, kBase + kDay).coverage.logs_off, Strings{});
  // Starting one millisecond before the roll-up point is enough to bring in the 4 late calls. The
  // turn of h4 began 5 ms before kBase, so it is still too early.
  Report earlier = report(s, "q", kBase - 1, kBase + kDay);
  EXPECT_EQ(earlier.coverage.late_calls, 4u);
  EXPECT_EQ(earlier.coverage.logs_off, (Strings{"h2"}));
}

TEST(Report, AFailingQueryIsTheReportsError) {
  TempStore s;
  // The daily totals are read even when nothing was rolled up, so dropping their table makes the
  // report fail in an otherwise empty store.
  ASSERT_TRUE(s.db.connection().exec("DROP TABLE daily"));
  auto r = s.db.report(std::nullopt, 0, kDay);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "usage statistics database: no such table: daily");
}

}  // namespace
}  // namespace usage_db
