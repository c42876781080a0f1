/*
 * Checks how task lines are grouped into rows and how a distribution is written out. The lines are
 * made by the real `task_line`, so its handling of missing roles, unknown costs and direct tasks
 * is tested along with the grouping. Exact figures are compared only where they can be worked out
 * by hand.
 */
#include "korvale-desktop/statistics/views/tasks/spreads.h"

#include <gtest/gtest.h>

#include "korvale-desktop/statistics/views/testing/reports.h"

namespace korvale_desktop::statistics::views {
namespace {

using testing::task;
using usage_db::report::TaskStat;

// Splits the tokens over input and output so that the total is kept for odd numbers too: 7 becomes
// 3 and 4.
TaskLine with(TaskStat t, std::optional<std::string> role, std::uint64_t tokens, std::optional<double> cost) {
  t.row.role = std::move(role);
  t.row.input = tokens / 2;
  t.row.output = tokens - tokens / 2;
  t.row.cost_usd = cost;
  return task_line(t, {});
}

// Every line of the table is counted in its row, the unfinished ones too;
// only the finished ones are spread.
TEST(StatsViewSpreads, RolesInByteOrderThenDirectConversationsCountingEveryLine) {
  const std::vector<TaskLine> lines = {
      with(task("a", "delegated"), "coder", 100, 1.0),
      with(task("b", "delegated"), std::nullopt, 40, std::nullopt),
      with(task("c", "delegated"), "Reviewer", 10, 0.5),
      with(task("d", "delegated"), "coder", 300, 3.0),
      with(task("e", "delegated", "running"), "coder", 1000, 9.0),
      with(task("f", "delegated", "interrupted"), "planner", 5, 1.0),
      with(task("g", "direct"), "coder", 7, std::nullopt),
      with(task("h", "delegated"), "", 60, 0.25),  // an empty role is no role
      with(task("i", "delegated", "open"), "coder", 0, std::nullopt),
  };
  const std::vector<Spread> rows = spreads(lines);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].label, "No role");
  EXPECT_EQ(rows[1].label, "Reviewer");
  EXPECT_EQ(rows[2].label, "coder");
  EXPECT_EQ(rows[3].label, "planner");
  EXPECT_EQ(rows[4].label, "Direct conversations");

  std::size_t counted = 0;
  for (const Spread& row : rows) counted += row.tasks;
  EXPECT_EQ(counted, lines.size()) << "the rows count what the table lists";

  // The missing role and the empty one share this row. Both tasks are finished, with 40 and 60
  // tokens, but only the second has a cost.
  EXPECT_EQ(rows[0].tasks, 2u);
  ASSERT_TRUE(rows[0].token_spread);
  EXPECT_EQ(rows[0].token_spread->count, 2u);
  EXPECT_EQ(rows[0].token_spread->max, 60);
  ASSERT_TRUE(rows[0].cost_spread);
  EXPECT_EQ(rows[0].cost_spread->count, 1u);  // only known costs

  EXPECT_EQ(rows[2].tasks, 4u);
  EXPECT_EQ(rows[2].unfinished, 2u);
  EXPECT_EQ(rows[2].token_spread->count, 2u);
  // The mean of 100 and 300; the running task's 1000 tokens would have raised it.
  EXPECT_EQ(rows[2].token_spread->mean, 200);
  EXPECT_EQ(rows[2].cost_spread->max, 3.0);

  EXPECT_EQ(rows[3].tasks, 1u);
  EXPECT_EQ(rows[3].unfinished, 1u);
  EXPECT_EQ(rows[3].token_spread, std::nullopt) << "nothing finished to spread";

  EXPECT_EQ(rows[4].tasks, 1u);
  EXPECT_EQ(rows[4].cost_spread, std::nullopt);
}

TEST(StatsViewSpreads, NoDirectRowWithoutDirectTasks) {
  const std::vector<TaskLine> lines = {with(task("a"), "coder", 1, 1.0)};
  const std::vector<Spread> rows = spreads(lines);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "coder");
  // No lines give no rows at all, not an empty "No role" row.
  EXPECT_TRUE(spreads({}).empty());
}

TEST(StatsViewSpreads, Cells) {
  const std::string dash = "\xE2\x80\x94";
  EXPECT_EQ(spread_cells(std::nullopt, true), (std::array<std::string, 4>{dash, dash, dash, dash}));

  // Three values are few enough for the note, which goes on the 95th percentile alone.
  const std::vector<double> three = {1000, 2000, 6000};
  EXPECT_EQ(spread_cells(Distribution::of(three), false),
            (std::array<std::string, 4>{"3.0k", "2.0k", "6.0k (few tasks)", "6.0k"}));

  // Five values are enough to drop the note. They sum to 15, so the mean is $3.00, twice the
  // median.
  const std::vector<double> five = {0.5, 1, 1.5, 2, 10};
  EXPECT_EQ(spread_cells(Distribution::of(five), true),
            (std::array<std::string, 4>{"$3.00", "$1.50", "$10.00", "$10.00"}));
}

}  // namespace
}  // namespace korvale_desktop::statistics::views
