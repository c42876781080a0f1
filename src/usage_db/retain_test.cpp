#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/test_support.h"
#include "usage_db/db.h"
#include "usage_db/testing/store.h"
#include "usage_stats/time/iso_utc.h"

namespace usage_db {
namespace {

namespace facts = usage_stats::facts;
using testing::Rows;

constexpr int64_t kMin = 60'000;
constexpr int64_t kHour = 60 * kMin;
constexpr int64_t kDay = 86'400'000;
// 2027-01-15T08:00:00Z: the roll-ups below run "now".
constexpr int64_t kNow = 1'800'000'000'000;
// The first millisecond of the UTC day ten days before now.
constexpr int64_t kTenDaysAgo = (kNow - 10 * kDay) / kDay * kDay;

std::string utc_day(int64_t ms) { return usage_stats::time::iso_utc(ms).substr(0, 10); }

// A store whose days are real calendar dates (UTC), so that they compare
// in calendar order as the cut of the day totals needs.
struct Store {
  Store() : db(open()) {
    auto enabled = db.enable(0);
    if (!enabled) throw std::runtime_error(enabled.error().text());
  }
  Db open() {
    auto opened = Db::open(dir / "stats.sqlite", utc_day);
    if (!opened) throw std::runtime_error(opened.error().text());
    return std::move(*opened);
  }
  Rows rows(std::string_view sql) { return testing::query(db.connection(), sql); }
  std::string value(std::string_view sql) { return testing::scalar(db.connection(), sql); }
  void ingest(std::vector<facts::Fact> batch) {
    auto done = db.ingest_deferred("h", "sp", testing::lines(std::move(batch), next_line), 100);
    ASSERT_TRUE(done) << done.error().text();
    next_line += 1000;
    auto derived = db.derive();
    ASSERT_TRUE(derived) << derived.error().text();
  }
  void retain(int64_t now_ms, uint32_t raw_days, uint32_t daily_days) {
    auto done = db.retain(now_ms, raw_days, daily_days);
    ASSERT_TRUE(done) << done.error().text();
  }

  test_support::TempDir dir;
  Db db;
  uint64_t next_line = 1;
};

// A terminal of project "ws" bound to a session, with one direct
// conversation from `at` that ended five minutes later.
std::vector<facts::Fact> terminal(int64_t at, const std::string& peer = "ws:c:2", const std::string& session = "s1") {
  return {testing::peer(peer, at), testing::binding(peer, session, at),
          facts::Prompt{peer, at, facts::PromptKind::Direct, {}},
          facts::Turn{peer, at, at + 5 * kMin, facts::TurnEnd::Done}};
}

facts::Call call_of(std::string key, int64_t at, facts::Kind kind = facts::Kind::Call,
                    std::optional<std::string> model = "claude-sonnet-4-5", std::string session = "s1") {
  auto c = testing::call(std::move(key), at, 10, usage::Agent::ClaudeCode, std::move(session));
  c.kind = kind;
  c.model = std::move(model);
  c.counts.cache_read = 1000;
  c.counts.cache_write_short = 7;
  c.counts.reasoning = 3;
  c.tool_calls = 2;
  c.context_tokens = 50'000;
  c.context_window = 200'000;
  return c;
}

// Per day and share: the calls, tokens and cost that the raw calls and the
// day totals hold together, as a report over whole days adds them up.
constexpr std::string_view kTotalsByDay =
    "SELECT day, in_shares, sum(n), sum(input), sum(output), sum(cache_read), sum(cache_write), sum(reasoning), "
    "printf('%.9f', sum(cost)), sum(unknown) FROM ("
    "SELECT day, in_shares, 1 AS n, input, output, cache_read, "
    "cache_write_short + cache_write_long + cache_write_unknown AS cache_write, reasoning, "
    "coalesce(cost_usd, 0) AS cost, CASE WHEN cost_usd IS NULL THEN input + output + cache_read + "
    "cache_write_short + cache_write_long + cache_write_unknown ELSE 0 END AS unknown FROM calls "
    "UNION ALL SELECT day, in_shares, calls, input, output, cache_read, cache_write, reasoning, cost_usd, "
    "cost_unknown_tokens FROM daily) GROUP BY day, in_shares ORDER BY day, in_shares";

constexpr std::string_view kTaskTotals =
    "SELECT task_key, calls, input, output, cache_read, cache_write, printf('%.9f', cost_usd), cost_unknown_tokens, "
    "tool_calls, peak_context_ratio, compactions FROM tasks ORDER BY task_key";

TEST(Retention, ATenDayOldCallMovesIntoTheDayTotalsWithEveryTotalKept) {
  Store s;
  auto batch = terminal(kTenDaysAgo);
  batch.push_back(call_of("priced", kTenDaysAgo + 1 * kMin));
  batch.push_back(call_of("unpriced", kTenDaysAgo + 2 * kMin, facts::Kind::Call, "no-such-model"));
  batch.push_back(call_of("compacted", kTenDaysAgo + 3 * kMin, facts::Kind::Compaction));
  // A side call of the same session, and a call from outside any terminal.
  batch.push_back(call_of("side", kTenDaysAgo + 4 * kMin, facts::Kind::Side));
  batch.push_back(call_of("outside", kTenDaysAgo + 1 * kMin, facts::Kind::Call, "claude-sonnet-4-5", "elsewhere"));
  batch.push_back(call_of("recent", kNow - 1 * kDay, facts::Kind::Call, "claude-sonnet-4-5", "elsewhere"));
  s.ingest(batch);
  const Rows totals = s.rows(kTotalsByDay);
  const Rows tasks = s.rows(kTaskTotals);
  ASSERT_EQ(totals.size(), 3u);  // the old day in and outside the shares, and yesterday
  ASSERT_EQ(tasks.size(), 1u);

  s.retain(kNow, 7, 365);
  EXPECT_EQ(s.rows("SELECT key FROM calls"), Rows{"recent"});
  EXPECT_EQ(s.rows(kTotalsByDay), totals);
  EXPECT_EQ(s.rows(kTaskTotals), tasks);
  // The day totals by group: the terminal's calls by class, and outside
  // the shares the call from no terminal and the side call in its
  // terminal's place. A group without any cost counts its tokens as
  // unknown.
  const std::string day = utc_day(kTenDaysAgo);
  EXPECT_EQ(s.rows("SELECT day, project_id, canvas_id, layer_id, agent, model, status_class, in_shares, calls, "
                   "cost_usd > 0, cost_unknown_tokens FROM daily ORDER BY in_shares, model, project_id"),
            (Rows{day + "||||claude-code|claude-sonnet-4-5|none|0|1|1|0",
                  day + "|ws|c|base|claude-code|claude-sonnet-4-5|direct|0|1|1|0",
                  day + "|ws|c|base|claude-code|claude-sonnet-4-5|direct|1|2|1|0",
                  day + "|ws|c|base|claude-code|no-such-model|direct|1|1|0|1117"}));
  EXPECT_EQ(s.rows("SELECT task_key, agent, calls, compactions, tool_calls, peak_context_ratio FROM tasks_rolled"),
            (Rows{"direct:ws:c:2:" + std::to_string(kTenDaysAgo) + "|claude-code|4|1|8|0.25"}));
  EXPECT_EQ(s.db.meta_i64("rolled_up_through").value(), kNow - 7 * kDay);
  EXPECT_EQ(s.db.meta_i64("daily_cut_ms").value(), kNow - 365 * kDay);

  // Nothing is old any more: a second run changes nothing.
  const Rows daily = s.rows("SELECT * FROM daily ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
  s.retain(kNow, 7, 365);
  EXPECT_EQ(s.rows("SELECT * FROM daily ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"), daily);
  EXPECT_EQ(s.rows(kTaskTotals), tasks);
}

TEST(Retention, TheRawCutKeepsWhatIsAtItAndAdjustmentsGoWithTheirRunStart) {
  struct Case {
    const char* key;
    int64_t at_ms;
    bool adjustment;
    std::optional<int64_t> run_start_ms;
    bool stays;
  };
  constexpr int64_t cut = kNow - 7 * kDay;
  const std::vector<Case> cases = {
      {"at-cut", cut, false, std::nullopt, true},
      {"just-before", cut - 1, false, std::nullopt, false},
      {"adjusts-an-old-run", cut + kHour, true, cut - 1, false},
      {"adjusts-a-run-from-the-cut", cut + kHour, true, cut, true},
      {"adjusts-an-unknown-run", cut + kHour, true, std::nullopt, true},
      {"old-adjustment-of-an-unknown-run", cut - kHour, true, std::nullopt, false},
  };
  Store s;
  std::vector<facts::Fact> batch;
  for (const Case& c : cases) batch.push_back(call_of(c.key, c.at_ms));
  s.ingest(batch);
  for (const Case& c : cases) {
    if (!c.adjustment) continue;
    auto st = s.db.connection().prepare("UPDATE calls SET kind = 'adjustment', run_start_ms = ? WHERE key = ?");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind(1, c.run_start_ms).bind(2, c.key).run());
  }
  s.retain(kNow, 7, 365);
  uint64_t rolled = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(s.value(std::string("SELECT count(*) FROM calls WHERE key = '") + c.key + "'"), c.stays ? "1" : "0")
        << c.key;
    if (!c.stays) ++rolled;
  }
  EXPECT_EQ(s.value("SELECT sum(calls) FROM daily"), std::to_string(rolled));
}

TEST(Retention, RunsOnTheSameDayAddUpInOneRow) {
  Store s;
  auto batch = terminal(kTenDaysAgo);
  batch.push_back(call_of("first", kTenDaysAgo + 1 * kHour));
  // The later call has no price and a fuller context.
  auto second = call_of("second", kTenDaysAgo + 3 * kHour, facts::Kind::Call, "no-such-model");
  second.context_tokens = 150'000;
  batch.push_back(second);
  s.ingest(batch);
  const Rows tasks = s.rows(kTaskTotals);
  // The raw cut moves with the clock: each run takes one of the two calls.
  s.retain(kTenDaysAgo + 2 * kHour + 7 * kDay, 7, 365);
  EXPECT_EQ(s.rows("SELECT key FROM calls"), Rows{"second"});
  const std::string first_cost = s.value("SELECT cost_usd FROM tasks_rolled");
  EXPECT_NE(first_cost, "NULL");
  s.retain(kTenDaysAgo + 4 * kHour + 7 * kDay, 7, 365);
  EXPECT_EQ(s.rows("SELECT key FROM calls"), Rows{});
  EXPECT_EQ(s.rows("SELECT day, model, calls, input, output, cache_read, cache_write, reasoning FROM daily "
                   "ORDER BY model"),
            (Rows{utc_day(kTenDaysAgo) + "|claude-sonnet-4-5|1|100|10|1000|7|3",
                  utc_day(kTenDaysAgo) + "|no-such-model|1|100|10|1000|7|3"}));
  // The task's rolled totals grew by the second run: an unknown cost adds
  // nothing to a known one, and the fuller context wins.
  EXPECT_EQ(s.rows("SELECT calls, input, cache_write, cost_usd, cost_unknown_tokens, tool_calls, "
                   "peak_context_ratio FROM tasks_rolled"),
            (Rows{"2|200|14|" + first_cost + "|1117|4|0.75"}));
  EXPECT_EQ(s.rows(kTaskTotals), tasks);
  // Both calls of one group on one day: one row with both.
  Store same;
  same.ingest({call_of("first", kTenDaysAgo + 1 * kHour), call_of("second", kTenDaysAgo + 3 * kHour)});
  same.retain(kTenDaysAgo + 2 * kHour + 7 * kDay, 7, 365);
  same.retain(kTenDaysAgo + 4 * kHour + 7 * kDay, 7, 365);
  EXPECT_EQ(same.rows("SELECT day, calls, input, output, cache_read, cache_write, reasoning FROM daily"),
            (Rows{utc_day(kTenDaysAgo) + "|2|200|20|2000|14|6"}));
}

TEST(Retention, TheCutOffsNeverMoveBack) {
  Store s;
  s.retain(kNow, 7, 30);
  // A longer window later: the calls before the old cuts stay gone.
  s.retain(kNow + kDay, 30, 400);
  EXPECT_EQ(s.db.meta_i64("rolled_up_through").value(), kNow - 7 * kDay);
  EXPECT_EQ(s.db.meta_i64("daily_cut_ms").value(), kNow - 30 * kDay);
  // A longer window for the day totals than for the raw calls is the
  // least it gets: the totals never go before the calls they came from.
  Store shorter;
  shorter.retain(kNow, 90, 30);
  EXPECT_EQ(shorter.db.meta_i64("daily_cut_ms").value(), kNow - 90 * kDay);
  EXPECT_EQ(shorter.db.meta_i64("rolled_up_through").value(), kNow - 90 * kDay);
}

TEST(Retention, DayTotalsBeforeTheDayOfTheDailyCutGo) {
  Store s;
  const int64_t cut = kNow - 30 * kDay;
  for (int64_t at : {cut - kDay, cut, cut + kDay}) {
    ASSERT_TRUE(s.db.connection().exec("INSERT INTO daily VALUES ('" + utc_day(at) +
                                       "', 'ws', 'c', 'base', '', 'codex', 'm', 'ok', 0, 1, 1, 0, 0, "
                                       "0, 0, 0, 0.0, 0, 0)"));
  }
  s.retain(kNow, 7, 30);
  // The day of the cut itself stays whole, its earlier hours included.
  EXPECT_EQ(s.rows("SELECT day FROM daily ORDER BY day"), (Rows{utc_day(cut), utc_day(cut + kDay)}));
}

TEST(Retention, ATaskBeforeTheDailyCutIsGoneForGoodAndOneInsideKeepsItsTotals) {
  Store s;
  const int64_t old_task = kNow - 400 * kDay;
  auto batch = terminal(old_task);
  batch.push_back(call_of("old-task-call", old_task + kMin));
  // Only calls without a price: the rolled task keeps an unknown cost.
  auto inside = terminal(kTenDaysAgo, "ws:c:3", "s3");
  batch.insert(batch.end(), inside.begin(), inside.end());
  batch.push_back(call_of("inside-task-call", kTenDaysAgo + kMin, facts::Kind::Call, "no-such-model", "s3"));
  s.ingest(batch);
  const std::string old_key = "direct:ws:c:2:" + std::to_string(old_task);
  const std::string inside_key = "direct:ws:c:3:" + std::to_string(kTenDaysAgo);
  ASSERT_EQ(s.rows("SELECT task_key, calls FROM tasks ORDER BY task_key"), (Rows{old_key + "|1", inside_key + "|1"}));

  s.retain(kNow, 7, 365);
  EXPECT_EQ(s.rows("SELECT key FROM calls"), Rows{});
  EXPECT_EQ(s.rows("SELECT task_key, calls, cost_usd, cost_unknown_tokens FROM tasks"),
            (Rows{inside_key + "|1|NULL|1117"}));
  EXPECT_EQ(s.rows("SELECT task_key, cost_usd FROM tasks_rolled"), (Rows{inside_key + "|NULL"}));
  // The old task's day went with it.
  EXPECT_EQ(s.rows("SELECT DISTINCT day FROM daily"), Rows{utc_day(kTenDaysAgo)});

  // A full derivation does not bring it back, and a rolled total of it met
  // later (its row already gone) goes at the next run.
  ASSERT_TRUE(
      s.db.connection().exec("INSERT INTO dirty VALUES ('all', ''); "
                             "INSERT INTO tasks_rolled VALUES ('" +
                             old_key + "', 'claude-code', 1, 1, 0, 0, NULL, 2, 1, 0, NULL, 0)"));
  ASSERT_TRUE(s.db.derive());
  EXPECT_EQ(s.rows("SELECT task_key FROM tasks"), Rows{inside_key});
  s.retain(kNow, 7, 365);
  EXPECT_EQ(s.rows("SELECT task_key FROM tasks_rolled"), Rows{inside_key});
}

TEST(Retention, OnlyUnmergedLayersArchivedBeforeTheDailyCutGo) {
  Store s;
  const int64_t cut = kNow - 365 * kDay;
  struct Case {
    const char* layer;
    std::optional<int64_t> archived_ms;
    std::optional<std::string> merge_commit;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"archived-long-ago", cut - 1, std::nullopt, false},
      {"archived-long-ago-squashed", cut - 1, "c0ffee", true},
      {"archived-at-the-cut", cut, std::nullopt, true},
      {"live-since-long-ago", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s.db.upsert_layer(Layer{.project_id = "ws",
                                        .layer_id = c.layer,
                                        .kind = "sub",
                                        .created_ms = cut - 10 * kDay,
                                        .archived_ms = c.archived_ms,
                                        .merge_commit = c.merge_commit}));
  }
  s.retain(kNow, 7, 365);
  for (const Case& c : cases) EXPECT_EQ(s.db.layer("ws", c.layer)->has_value(), c.stays) << c.layer;
}

TEST(Retention, AFailedStepKeepsEverythingAsItWas) {
  Store s;
  s.ingest({call_of("old", kTenDaysAgo)});
  ASSERT_TRUE(s.db.connection().exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON calls BEGIN SELECT RAISE(ABORT, 'calls are kept'); END"));
  auto done = s.db.retain(kNow, 7, 365);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().text().find("calls are kept"), std::string::npos) << done.error().text();
  EXPECT_EQ(s.rows("SELECT key FROM calls"), Rows{"old"});
  EXPECT_EQ(s.value("SELECT count(*) FROM daily"), "0");
  EXPECT_EQ(s.value("SELECT count(*) FROM tasks_rolled"), "0");
  EXPECT_EQ(s.db.meta("rolled_up_through").value(), std::nullopt);
  EXPECT_EQ(s.db.meta("daily_cut_ms").value(), std::nullopt);
  // Once the store takes deletions again, the next run does the work once.
  ASSERT_TRUE(s.db.connection().exec("DROP TRIGGER refuse"));
  s.retain(kNow, 7, 365);
  EXPECT_EQ(s.value("SELECT sum(calls) FROM daily"), "1");
}

}  // namespace
}  // namespace usage_db
