/*
 * Checks the report's figures for layers, tasks and Copilot's own counts. The tests fill a
 * temporary store, mostly with rows inserted straight into its tables, then take the whole report
 * over one fixed range and look at the part in question. Many rows sit on an end of that range or
 * one millisecond outside it, and some share a layer id or a session's agent across projects, so
 * that a wrong bound or a key without its project shows up as a wrong sum.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "usage_db/db.h"
#include "usage_db/testing/rows.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using report::Report;
using testing::CallRow;
using testing::LayerRow;
using testing::TaskRow;
using testing::TempStore;

// Both ends belong to the range, as the queries use BETWEEN.
constexpr int64_t kFrom = 1'000'000;
constexpr int64_t kTo = 2'000'000;

Report report(TempStore& s, std::optional<std::string> project) {
  // Throws because ASSERT macros cannot be used in a function that returns a value; the exception
  // fails the test.
  auto r = s.db.report(project, kFrom, kTo);
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

// Puts roles and tokens into one text, so that a single comparison checks the order too. A call
// without a role shows as [].
std::string roles(const report::LayerStat& l) {
  std::string out;
  for (const auto& [role, tokens] : l.roles) out += fmt::format("[{}]={} ", role, tokens);
  return out;
}

TEST(ReportLayers, EachLayerWithItsOwnProjectsUsageAndMergesInRange) {
  TempStore s;
  testing::insert(s.db, LayerRow{.project_id = "p",
                                 .layer_id = "base",
                                 .kind = "base",
                                 .outcome = "merged",
                                 .merge_method = "squash",
                                 .merged_ms = kFrom,
                                 .lines_added = 10});
  // Without a merge time it cannot be placed in the range, so its 3 lines stay out of the merged
  // figures.
  testing::insert(s.db, LayerRow{.project_id = "p", .layer_id = "fix", .outcome = "merged", .lines_added = 3});
  // Merged one millisecond too early to count. The negative line count is there to be read back as
  // 0.
  testing::insert(s.db, LayerRow{.project_id = "p",
                                 .layer_id = "old",
                                 .outcome = "merged",
                                 .merged_ms = kFrom - 1,
                                 .lines_added = 5,
                                 .lines_removed = -2});
  // No call names this layer, so report_layers finds no sum for it and its cost is a known 0.0,
  // not an absent one.
  testing::insert(s.db, LayerRow{.project_id = "p",
                                 .layer_id = "quiet",
                                 .outcome = "merged",
                                 .merged_ms = kTo,
                                 .lines_added = 1,
                                 .lines_removed = 2});
  testing::insert(s.db, LayerRow{.project_id = "q", .layer_id = "base", .kind = "base"});
  auto call = [&](std::string key, std::string project, std::string layer, std::optional<std::string> role,
                  int64_t input, std::optional<double> cost) {
    testing::insert(s.db, CallRow{.key = std::move(key),
                                  .at_ms = kFrom,
                                  .project_id = std::move(project),
                                  .layer_id = std::move(layer),
                                  .role = std::move(role),
                                  .approx = 1,
                                  .cost_usd = cost,
                                  .input = input});
  };
  call("b1", "p", "base", "Coder", 100, 0.25);
  call("b2", "p", "base", "Coder", 50, 0.25);
  call("b3", "p", "base", "Reviewer", 100, 0.25);
  call("b4", "p", "base", std::nullopt, 100, 0.25);
  call("q1", "q", "base", "Coder", 7, 1.0);  // the same layer id in another project
  call("f1", "p", "fix", "Coder", 40, std::nullopt);
  call("o1", "p", "old", "Coder", 30, 0.5);
  call("o2", "p", "old", "Coder", 20, std::nullopt);
  // Tasks count by start, else creation, inside the range.
  testing::insert(s.db, TaskRow{.task_key = "t1", .project_id = "p", .layer_id = "base", .started_ms = kFrom});
  testing::insert(s.db, TaskRow{.task_key = "t2", .project_id = "p", .layer_id = "base", .created_ms = kTo});
  // The start decides once there is one: created inside the range but started one millisecond
  // before it, t3 does not count, which leaves t1 and t2 for base.
  testing::insert(
      s.db,
      TaskRow{.task_key = "t3", .project_id = "p", .layer_id = "base", .created_ms = kFrom, .started_ms = kFrom - 1});
  testing::insert(s.db, TaskRow{.task_key = "t4", .project_id = "q", .layer_id = "base", .started_ms = kFrom});

  Report r = report(s, std::nullopt);
  // Sorted by project, then layer id: base, fix, old and quiet of p, then base of q. The indexes
  // below rely on this order.
  ASSERT_EQ(r.layers.size(), 5u);
  const auto& base = r.layers[0];
  EXPECT_EQ(base.row.layer_id, "base");
  // 100 + 50 + 100 + 100; the 7 of q's layer with the same id must not be added.
  EXPECT_EQ(base.row.input, 350u);
  EXPECT_EQ(base.row.tasks, 2u);
  EXPECT_EQ(base.row.cost_usd, 1.0);
  EXPECT_EQ(base.row.merged, usage_stats::exports::Ms{kFrom});
  EXPECT_EQ(base.merge_method, "squash");
  EXPECT_EQ(base.approx_tokens, 4u);
  // Coder has 100 + 50. The other two tie at 100 and keep their key order, in which the empty role
  // comes before Reviewer.
  EXPECT_EQ(roles(base), "[Coder]=150 []=100 [Reviewer]=100 ");

  const auto& fix = r.layers[1];  // merged, but never said when
  // All 40 tokens are without a price, so the cost is absent rather than 0.
  EXPECT_EQ(fix.row.cost_usd, std::nullopt);
  EXPECT_EQ(fix.cost_unknown_tokens, 40u);
  const auto& old = r.layers[2];
  // Only 20 of its 50 tokens are without a price, so the cost of the other 30 is still given.
  EXPECT_EQ(old.row.cost_usd, 0.5);
  EXPECT_EQ(old.row.lines_removed, 0u);
  const auto& quiet = r.layers[3];
  EXPECT_EQ(quiet.row.input, 0u);
  EXPECT_EQ(quiet.row.cost_usd, 0.0);
  EXPECT_TRUE(quiet.roles.empty());
  const auto& other = r.layers[4];
  EXPECT_EQ(other.row.project_id, "q");
  EXPECT_EQ(other.row.input, 7u);
  EXPECT_EQ(other.row.tasks, 1u);

  // Each layer counts the tasks the report lists of it.
  for (const auto& layer : r.layers) {
    // The layers count tasks in a subquery of their own, apart from the two task listings;
    // changing the range rule in just one of them breaks this equality.
    const auto listed = std::ranges::count_if(r.tasks, [&](const auto& t) {
      return t.row.project_id == layer.row.project_id && t.row.layer_id == layer.row.layer_id;
    });
    EXPECT_EQ(layer.row.tasks, static_cast<uint64_t>(listed)) << layer.row.project_id << "/" << layer.row.layer_id;
  }

  // base (10 added, no count removed) and quiet (merged at the range's end).
  EXPECT_EQ(r.merged_layers, 2u);
  // 10 from base, 1 + 2 from quiet.
  EXPECT_EQ(r.merged_lines, 13u);

  Report q = report(s, "q");
  ASSERT_EQ(q.layers.size(), 1u);
  EXPECT_EQ(q.layers[0].row.input, 7u);
  // The merges counted above are p's, so the project filter holds for these totals as well.
  EXPECT_EQ(q.merged_layers, 0u);
}

// The tasks started in the range by start, then those never taken up that
// were sent in it; a task started before the range is not its.
TEST(ReportTasks, StartedTasksThenThoseNeverTakenUpWithContextBandsCompactionsAndTopModel) {
  TempStore s;
  struct Task {
    const char* key;
    std::optional<int64_t> started;
    std::optional<double> peak;
    int64_t compactions;
  };
  // The peaks lie on the lower edges of the bands: 0.49 falls in the first, 0.5 in the second, 0.8
  // in the third and 0.95 in the fourth. Task e has no peak and enters no band.
  for (const Task& t : {Task{"a", kFrom + 5, 0.49, 0}, Task{"b", kFrom + 5, 0.5, 1}, Task{"c", kFrom, 0.8, 0},
                        Task{"d", kTo, 0.95, 2}, Task{"e", kFrom + 1, std::nullopt, 0},
                        Task{"never", std::nullopt, 0.1, 0}, Task{"before", kFrom - 1, 0.1, 0}}) {
    testing::insert(s.db, TaskRow{.task_key = t.key,
                                  .project_id = "p",
                                  .created_ms = kFrom,
                                  .started_ms = t.started,
                                  .start_by = "delivered",
                                  .peak_context_ratio = t.peak,
                                  .compactions = t.compactions,
                                  .recipient_peer = "w:c:" + std::string(t.key)});
  }
  // Equal tokens: the model whose name sorts first.
  for (const auto& [key, model] : {std::pair{"m1", "zeta"}, std::pair{"m2", "alpha"}, std::pair{"m3", "beta"}}) {
    // key is a const char*, so the comparison with m3 needs a std::string to compare the text and
    // not the pointers.
    testing::insert(s.db, CallRow{.key = key,
                                  .at_ms = kFrom,
                                  .model = model,
                                  .project_id = "p",
                                  .task_key = "a",
                                  .input = key == std::string("m3") ? 5 : 10});
  }
  // The largest call of all, but outside the shares, so it must not give task b a top model.
  testing::insert(
      s.db, CallRow{.key = "out", .at_ms = kFrom, .model = "omega", .task_key = "b", .in_shares = false, .input = 100});

  Report r = report(s, "p");
  std::vector<std::string> keys;
  for (const auto& t : r.tasks) keys.push_back(t.row.task_key);
  // a and b start together and are ordered by key. never was created at kFrom, yet comes last
  // because tasks without a start are listed by a second query.
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "e", "a", "b", "d", "never"}));
  // The first band holds a and never; before has a low peak too but is not in the range.
  EXPECT_EQ(r.context_peaks, (report::ContextPeaks{2, 1, 1, 1}));
  // Counts tasks, not compactions: b with 1 and d with 2 make two.
  EXPECT_EQ(r.compacted_tasks, 2u);
  // zeta and alpha have 10 tokens each, beta only 5.
  EXPECT_EQ(r.tasks[2].top_model, "alpha");
  EXPECT_EQ(r.tasks[3].top_model, std::nullopt);  // its only call is outside the shares
  EXPECT_TRUE(r.tasks[0].row.approximate);
  EXPECT_EQ(r.tasks[0].row.recipient_peer, "w:c:c") << "the agent it went to, for the sheet to name";
  EXPECT_EQ(report(s, "q").tasks.size(), 0u);
}

TEST(ReportCopilot, ItsOwnCountsOfTheRangeAndProject) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  auto total = [](std::string key, usage::Agent agent, std::string session, int64_t at, std::optional<uint64_t> credits,
                  std::optional<double> premium) {
    auto v = testing::vendor_total(std::move(key), at, std::move(session));
    v.agent = agent;
    v.credits_nano = credits;
    v.premium_requests = premium;
    return v;
  };
  // v1 to v3 count when no project is asked for, v2 adding nothing as both its counts are absent.
  // v4 is of another agent and v5 lies one millisecond past the range; their large figures would
  // show at once in the sums.
  auto done =
      s.db.ingest_deferred("h", "sp",
                           testing::lines({total("v1", usage::Agent::CopilotCli, "cp", kFrom, 5, 1.5),
                                           total("v2", usage::Agent::CopilotCli, "cp", kTo, std::nullopt, std::nullopt),
                                           total("v3", usage::Agent::CopilotCli, "cq", kTo, 70, 7.0),
                                           total("v4", usage::Agent::ClaudeCode, "cp", kFrom, 100, 100.0),
                                           total("v5", usage::Agent::CopilotCli, "cp", kTo + 1, 1000, 1000.0)}),
                           kFrom);
  ASSERT_TRUE(done) << done.error().text();
  // In the range and of a known session, but its text does not decode: the report must pass over
  // it and not fail.
  ASSERT_TRUE(s.db.connection().exec(
      "INSERT INTO facts (key, type, host_id, session, at_ms, fact) VALUES ('bad', 'vendor_total', 'h', 'cp', "
      "1500000, 'not json')"));
  // These calls tie each session to a project. They lie outside the range on purpose, since the
  // lookup asks for the session and project of a call and not for its time.
  testing::insert(s.db, CallRow{.key = "c1", .at_ms = 1, .agent = "copilot-cli", .session = "cp", .project_id = "p"});
  testing::insert(s.db, CallRow{.key = "c2", .at_ms = 1, .agent = "copilot-cli", .session = "cq", .project_id = "q"});

  Report all = report(s, std::nullopt);
  // 5 from v1 and 70 from v3; the premium requests are 1.5 + 7.0.
  EXPECT_EQ(all.copilot_credits_nano, 75u);
  EXPECT_DOUBLE_EQ(all.copilot_premium_requests, 8.5);
  Report p = report(s, "p");
  // Session cq has calls only in q, so v3 drops out.
  EXPECT_EQ(p.copilot_credits_nano, 5u);
  EXPECT_DOUBLE_EQ(p.copilot_premium_requests, 1.5);
  // Never a cost or a token figure.
  EXPECT_EQ(all.total.cost_usd, 0.0);
}

}  // namespace
}  // namespace usage_db
