/*
 * Checks how the tasks of a report become table lines, and how those lines become cells, names,
 * sort keys and notes. Most tests build a TaskStat with the testing helpers, pass it through
 * task_line or task_lines and compare the resulting texts. Cells and sort keys are picked by
 * column number, so a change in the order of the columns has to be followed here. Wherever a start
 * text is compared the calendar is named, so that the result does not hang on the time zone of the
 * machine.
 */
#include "korvale-desktop/statistics/views/tasks/task_table.h"

#include <gtest/gtest.h>

#include "korvale-desktop/statistics/views/testing/reports.h"

namespace korvale_desktop::statistics::views {
namespace {

using data_table::SortKey;
using data_table::SortState;
using testing::layer;
using testing::task;
using testing::utc_ms;
using usage_db::report::TaskStat;
using ::usage_stats::exports::Ms;

// What a missing start, duration, cost, agent or model reads as.
const std::string kDash = "\xE2\x80\x94";

// Reduces lines to their keys, so an expectation shows just which tasks came through and in what
// order.
std::vector<std::string> keys_of(const std::vector<TaskLine>& lines) {
  std::vector<std::string> keys;
  for (const TaskLine& l : lines) keys.push_back(l.key);
  return keys;
}

std::vector<TaskLine> lines_of(const std::vector<TaskStat>& tasks, KindFilter kind,
                               std::optional<std::string> status = std::nullopt) {
  // TaskLines keeps a pointer to the layers, so they need a name that outlives the loop; before
  // C++23 a temporary inside the range expression would be gone before the first line was made.
  const std::vector<usage_db::report::LayerStat> layers;
  std::vector<TaskLine> lines;
  // Each line is copied out, because the iterator only lends a reference to the single line it
  // holds.
  for (const TaskLine& l : task_lines(tasks, kind, std::move(status), layers)) lines.push_back(l);
  return lines;
}

TEST(StatsViewTaskLines, FiltersByKindAndStatusInTheTasksOrder) {
  // The kinds alternate and each has one failed task, so a filter that grouped or reordered the
  // tasks would show. "review" stands for a kind that is neither "delegated" nor "direct" and
  // still counts as delegated.
  const std::vector<TaskStat> tasks = {task("t1"), task("d1", "direct"), task("t2", "review", "failed"),
                                       task("d2", "direct", "failed")};
  EXPECT_EQ(keys_of(lines_of(tasks, KindFilter::Delegated)), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(keys_of(lines_of(tasks, KindFilter::Direct)), (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(keys_of(lines_of(tasks, KindFilter::All)), (std::vector<std::string>{"t1", "d1", "t2", "d2"}));
  EXPECT_EQ(keys_of(lines_of(tasks, KindFilter::All, "failed")), (std::vector<std::string>{"t2", "d2"}));
  // Without tasks the iterator is at its end from the start, as position 0 is not below a size of
  // 0.
  EXPECT_TRUE(lines_of({}, KindFilter::All).empty());

  // Lazy: a reader that stops after the first line makes no other.
  const std::vector<usage_db::report::LayerStat> layers;
  // Kept under a name because the iterator points back to it; taking begin() of a temporary would
  // leave the iterator dangling.
  auto all = task_lines(tasks, KindFilter::All, std::nullopt, layers);
  auto it = all.begin();
  EXPECT_EQ(it->key, "t1");
}

TEST(StatsViewTaskLines, DerivedValues) {
  // The key and the key it redoes both have slashes, so the short forms "b" and "x" below differ
  // from the stored ones.
  TaskStat full = task("run/a/b", "delegated", "superseded");
  full.row.role = "coder";
  full.row.agent = "claude-code";
  full.top_model = "opus";
  full.row.layer_id = "feature-login";
  full.row.rework_of_key = "run/a/x";
  full.row.started = Ms{utc_ms(2025, 11, 7, 9, 5)};
  // From 9:05:00 to 10:07:05 is 62 minutes and 5 seconds, the 3,725,000 ms expected below. No
  // handover time is set, so the duration counts from the start.
  full.row.ended = Ms{utc_ms(2025, 11, 7, 10, 7) + 5000};
  full.row.approximate = true;
  // The four token figures differ, so one that landed in the wrong column would be noticed.
  full.row.input = 10, full.row.output = 20, full.row.cache_read = 30, full.row.cache_write = 40;
  full.row.cost_usd = 1.5;
  // Tokens without a known price make the cost a lower bound, hence "at least $1.50".
  full.row.cost_unknown_tokens = 10;
  full.row.calls = 3, full.row.tool_calls = 4, full.row.compactions = 1;
  // Just under the whole: it must read ">99%" and not be rounded up to 100%.
  full.row.peak_context_ratio = 0.996;
  const std::vector<usage_db::report::LayerStat> layers = {layer("feature-login", "Login")};
  const TaskLine line = task_line(full, layers);
  EXPECT_EQ(line.role, "coder");
  EXPECT_EQ(line.agent, "claude-code");
  EXPECT_EQ(line.model, "opus");
  EXPECT_EQ(line.status_text, "Replaced");
  EXPECT_EQ(line.status, "superseded");
  EXPECT_EQ(line.tone, "warning");
  EXPECT_EQ(line.duration, 3'725'000);
  EXPECT_EQ(line.layer, "Login");
  EXPECT_EQ(line.cost_text, "at least $1.50");
  // The row does not say how long its cache writes live, so all 40 count as of unknown lifetime.
  // They still belong to the total: 10 + 20 + 30 + 40 = 100.
  EXPECT_EQ(line.amount.cache_write_unknown, 40u);
  EXPECT_EQ(line.amount.tokens(), 100u);

  const Calendar utc = Calendar::named("UTC");
  // Its start marked as taken from the delivery, the rest said once chosen.
  EXPECT_EQ(task_cells(line, utc),
            (data_table::Cells{"\u2248 7 Nov 09:05", "b", "Login", "coder", "Claude Code", "opus",
                               "\xE2\x9A\xA0 Replaced", "10", "20", "30", "at least $1.50", "1h 02m"}));
  EXPECT_EQ(task_details(line),
            "3 turns \u00b7 4 tool calls \u00b7 peak context >99% \u00b7 1 compaction \u00b7 redoes x");
  // The agent it went to, named as its node is on the canvas.
  full.row.recipient_peer = "w:c@feature-login:2";
  // A line owns its texts, so `line` does not follow the changed row and a second one has to be
  // made.
  const TaskLine to_b = task_line(full, layers);
  EXPECT_EQ(to_b.peer, "w:c@feature-login:2");
  EXPECT_EQ(task_cells(to_b, utc, std::string("B"))[4], "B (Claude Code)");
  EXPECT_EQ(task_cells(to_b, utc, std::nullopt)[4], "Claude Code") << "a node no canvas holds now";
  EXPECT_EQ(std::get<std::string>(task_sort_key(line, 6).v), "Replaced");
  // The key sorts whole, though the Task cell above shows only "b".
  EXPECT_EQ(std::get<std::string>(task_sort_key(line, 1).v), "run/a/b");
  EXPECT_EQ(std::get<std::string>(task_sort_key(line, 2).v), "Login");
  EXPECT_EQ(std::get<std::string>(task_sort_key(line, 4).v), "claude-code");
  EXPECT_EQ(std::get<double>(task_sort_key(line, 99).v), 3'725'000) << "the last column, Duration";

  TaskStat bare = task("plain", "delegated", "failed");
  // A start without an end: the start is shown, but there is no duration.
  bare.row.started = Ms{utc_ms(2026, 1, 2)};
  bare.row.peak_context_ratio = 1.2;
  // A temporary list of layers will do here, since task_line returns a line that owns its texts,
  // unlike TaskLines, which borrows.
  const TaskLine b = task_line(bare, {});
  EXPECT_EQ(b.role, "No role");
  EXPECT_EQ(b.tone, "danger");
  EXPECT_EQ(b.duration, std::nullopt);
  EXPECT_EQ(b.layer, "No layer");
  EXPECT_EQ(task_cells(b, utc),
            (data_table::Cells{"2 Jan 00:00", "plain", "No layer", "No role", kDash, "no call tied to it",
                               "\xE2\x9A\xA0 Failed", "0", "0", "0", kDash, kDash}));
  EXPECT_EQ(task_details(b), "0 turns \u00b7 0 tool calls \u00b7 peak context 120% \u00b7 no compaction");
  // A missing duration gives the empty key, not the number 0, which would rank as the shortest
  // task.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(task_sort_key(b, 11).v));
  // A task that ended without a result has no tone, so its status cell gets no sign in front.
  EXPECT_EQ(task_line(task("n", "delegated", "no_result"), {}).tone, std::nullopt);
  // Nobody took it up: nothing to tie.
  EXPECT_EQ(task_line(task("o", "delegated", "open"), {}).model, kDash);
}

TEST(StatsViewTaskTable, StartAndDurationTexts) {
  const Calendar utc = Calendar::named("UTC");
  EXPECT_EQ(start_text(std::nullopt, utc), kDash);
  EXPECT_EQ(start_text(utc_ms(2025, 11, 7, 9, 5), utc), "7 Nov 09:05");
  // New York is five hours behind UTC in November, so 09:05 becomes 04:05.
  EXPECT_EQ(start_text(utc_ms(2025, 11, 7, 9, 5), Calendar::named("America/New_York")), "7 Nov 04:05");
  // A year the calendar does not place gives the dash, not a wrong date.
  EXPECT_EQ(start_text(utc_ms(12000, 1, 1), utc), kDash);

  // Whole seconds, to the nearest.
  const std::pair<std::optional<std::int64_t>, std::string> durations[] = {
      {std::nullopt, kDash},
      {-5, kDash},
      {0, "0s"},
      {499, "0s"},
      {500, "1s"},
      {1'600, "2s"},
      {2'000, "2s"},
      {2'499, "2s"},
      {59'499, "59s"},
      {59'500, "1m 00s"},
      {60'000, "1m 00s"},
      {61'000, "1m 01s"},
      {3'599'499, "59m 59s"},
      {3'599'500, "1h 00m"},
      {3'725'000, "1h 02m"},
      {90'000'000, "25h 00m"},
  };
  // The values sit on both sides of each edge: 499 and 500 ms part 0 s from 1 s, 59,499 and 59,500
  // part seconds from minutes, 3,599,499 and 3,599,500 part minutes from hours. A failure names
  // the missing duration as -1.
  for (const auto& [ms, want] : durations) EXPECT_EQ(duration_text(ms), want) << ms.value_or(-1);
}

// A task lasts from when it was handed over to its end, as its sender
// waited for it: one its agent answered within a fifth of a second, after
// the bridge took a second and a half to type it in, took 2 s.
TEST(StatsViewTaskTable, ATaskIsTimedFromWhenItWasHandedOver) {
  struct Case {
    std::optional<std::int64_t> created, started, ended;
    std::string text;
  };
  // The texts tell which time was counted from. In the first case the handover gives 1,952 ms,
  // "2s", where the start would give 179 ms, "0s". In the third the handover would give 1 s, but
  // the start, being earlier, gives 2 s.
  const Case cases[] = {
      {1'799'017'291'762, 1'799'017'293'535, 1'799'017'293'714, "2s"},
      {std::nullopt, 1'000, 3'000, "2s"},       // no record of its handing over
      {5'000, 4'000, 6'000, "2s"},              // handed over again after it began: from its start
      {1'000, 1'200, std::nullopt, kDash},      // not ended
      {1'000, std::nullopt, 61'000, "1m 00s"},  // ended before anyone began on it
  };
  for (const Case& c : cases) {
    TaskStat t = task("t");
    // Only the known times are set: a 0 in place of a missing one would be a real time, the start
    // of 1970.
    if (c.created) t.row.created = Ms{*c.created};
    if (c.started) t.row.started = Ms{*c.started};
    if (c.ended) t.row.ended = Ms{*c.ended};
    EXPECT_EQ(task_cells(task_line(t, {}))[11], c.text) << c.created.value_or(-1) << " " << c.started.value_or(-1);
  }
}

TEST(StatsViewTaskTable, SortingByCostDurationAndRole) {
  auto priced = [](std::string key, std::optional<double> cost, std::optional<std::int64_t> duration,
                   std::string role) {
    TaskStat t = task(std::move(key));
    t.row.cost_usd = cost;
    t.row.role = std::move(role);
    if (duration) {
      // Starting at 0 with no handover time makes the end equal to the duration wanted.
      t.row.started = Ms{0};
      t.row.ended = Ms{*duration};
    }
    return t;
  };
  // Two costs are unknown and one is zero, two durations are missing, and the roles differ in
  // case, so each sort below has ties to settle.
  const std::vector<TaskStat> tasks = {priced("unknown-1", std::nullopt, 5, "alpha"),
                                       priced("zero", 0.0, std::nullopt, "Beta"), priced("dear", 2.0, 50, "Alpha"),
                                       priced("unknown-2", std::nullopt, 1, "beta"),
                                       priced("cheap", 0.5, std::nullopt, "gamma")};
  std::vector<TaskLine> lines = lines_of(tasks, KindFilter::All);

  // After 2.0 and 0.5 come three lines that all sort as 0, the unknown costs among them; they must
  // stay in the tasks' order, so the sort has to be stable.
  SortState by_cost{.column = 10, .descending = true};
  by_cost.apply(lines, task_sort_key);
  EXPECT_EQ(keys_of(lines), (std::vector<std::string>{"dear", "cheap", "unknown-1", "zero", "unknown-2"}));

  // Built afresh, because apply sorts in place and ties would otherwise keep the order of the sort
  // before.
  lines = lines_of(tasks, KindFilter::All);
  SortState by_duration{.column = 11, .descending = true};
  by_duration.apply(lines, task_sort_key);
  EXPECT_EQ(keys_of(lines), (std::vector<std::string>{"dear", "unknown-1", "unknown-2", "zero", "cheap"}));
  // Turning the direction reverses only the known durations, to 1, 5, 50; the lines without one
  // stay last both ways.
  by_duration.descending = false;
  by_duration.apply(lines, task_sort_key);
  EXPECT_EQ(keys_of(lines), (std::vector<std::string>{"unknown-2", "unknown-1", "dear", "zero", "cheap"}));

  lines = lines_of(tasks, KindFilter::All);
  // Roles compare without regard to case: "alpha" and "Alpha" tie, as do "Beta" and "beta", and
  // each pair keeps the tasks' order.
  SortState by_role{.column = 3, .descending = false};
  by_role.apply(lines, task_sort_key);
  EXPECT_EQ(keys_of(lines), (std::vector<std::string>{"unknown-1", "dear", "zero", "unknown-2", "cheap"}));
}

TEST(StatsViewTaskTable, ASortClickFlipsOrTakesTheColumnsOwnFirstDirection) {
  const std::vector<data_table::Column> columns = task_columns();
  // Stops the test on a wrong count, as the columns are read by fixed index below.
  ASSERT_EQ(columns.size(), 12u);
  const SortState start{.column = 10, .descending = true};
  // A click on the column already sorted by flips its direction.
  EXPECT_EQ(start.toggle(10, columns), (SortState{10, false}));
  for (size_t c = 0; c < columns.size(); ++c) {
    EXPECT_TRUE(columns[c].sortable) << c;
    if (c != 10) {
      // Another column starts in its own first direction: descending for the number columns, 7 to
      // 11, and ascending for the text ones.
      EXPECT_EQ(start.toggle(c, columns), (SortState{c, c >= 7})) << c;
    }
  }
  // A number past the last column is accepted as well and starts ascending.
  EXPECT_EQ(start.toggle(40, columns), (SortState{40, false}));
  EXPECT_EQ(columns[10].title, "Cost");
  EXPECT_EQ(columns[2].title, "Layer");
  EXPECT_EQ(columns[2].width, 96) << "a long layer name ends in an ellipsis";
}

// A direct conversation is named by whom it was with and when it began;
// a task handed between agents by its id.
TEST(StatsViewTaskTable, DirectConversationsAreNamedInWords) {
  const Calendar utc = Calendar::named("UTC");
  TaskStat talk = task("direct:7123e918-c852-4a3e:main@0c95bd43:10:1798989430321", "direct", "done");
  talk.row.started = Ms{utc_ms(2027, 1, 3, 14, 2)};
  talk.row.agent = "claude-code";
  const TaskLine direct = task_line(talk, {});
  // Not a direct conversation, so its name is what follows the slash, and the node "B" given below
  // does not change it.
  TaskStat handed = task("w:c@l/task-1a2dda9cee6-3");
  handed.row.agent = "claude-code";
  const TaskLine bridge = task_line(handed, {});
  // No agent is stored, so neither a node nor a label can name the other side.
  TaskStat nobody = task("direct:w:c:4:1", "direct");
  nobody.row.started = Ms{utc_ms(2027, 1, 3, 9, 30)};
  const TaskLine unnamed = task_line(nobody, {});
  struct Case {
    // Only a reference: the lines have to outlive the cases, which is why each is a named local
    // above.
    const TaskLine& line;
    std::optional<std::string> node;
    std::string name;
  };
  const Case cases[] = {
      {direct, "A", "Talk with A, 3 Jan 14:02"},
      {direct, std::nullopt, "Talk with Claude Code, 3 Jan 14:02"},  // its node is gone
      {direct, "", "Talk with Claude Code, 3 Jan 14:02"},
      {unnamed, std::nullopt, "Talk with an agent, 3 Jan 09:30"},
      {bridge, "B", "task-1a2dda9cee6-3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(task_name(c.line, utc, c.node), c.name) << c.line.key;
    EXPECT_EQ(task_cells(c.line, utc, c.node)[1], c.name) << c.line.key;
  }
}

TEST(StatsViewTaskTable, SpreadRowsAndTheApproximateNote) {
  const std::vector<data_table::Column> columns = spread_columns();
  ASSERT_EQ(columns.size(), 11u);
  for (const data_table::Column& c : columns) EXPECT_FALSE(c.sortable);
  // Spreads without figures still give four dashes each, so the row keeps its eleven cells.
  EXPECT_EQ(spread_cells_of(Spread{.label = "coder", .tasks = 2, .unfinished = 2}),
            (data_table::Cells{"coder", "2", "2", kDash, kDash, kDash, kDash, kDash, kDash, kDash, kDash}));

  EXPECT_EQ(approximate_note(1),
            "\u2248 1 task is approximate: its start was taken from when the task was delivered, so calls just before "
            "or after may be counted to it.");
  EXPECT_EQ(approximate_note(2),
            "\u2248 2 tasks are approximate: their start was taken from when the task was delivered, so calls just "
            "before or after may be counted to it.");
  EXPECT_EQ(short_key("a/b/c"), "c");
  EXPECT_EQ(short_key("whole"), "whole");
}

}  // namespace
}  // namespace korvale_desktop::statistics::views
