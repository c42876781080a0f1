// Retention: raw calls for a short window, per-day and per-task totals for
// a longer one.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "platform/errors/try.h"
#include "usage_db/db.h"
#include "usage_db/tasks.h"

namespace usage_db {

namespace {

constexpr int64_t kDayMs = 86'400'000;

// The three statements below take the calls that left the raw window: a
// call older than the cut (?1), and an adjustment whose run started before
// it, so that a run's parsed calls and the tokens they missed go together.

// Every old call goes into the day totals, "side" calls included (as
// outside the shares, the way the derivation marked them): a report over a
// rolled-up day then adds up to what it did while the calls were raw.
constexpr std::string_view kRollDaily =
    "INSERT INTO daily (day, project_id, canvas_id, layer_id, role, agent, model, status_class, is_rework, "
    "in_shares, calls, input, output, cache_read, cache_write, reasoning, cost_usd, cost_unknown_tokens, "
    "approx_tokens) "
    "SELECT day, coalesce(project_id, ''), coalesce(canvas_id, ''), coalesce(layer_id, ''), coalesce(role, ''), "
    "agent, coalesce(model, ''), class, is_rework, in_shares, count(*), sum(input), sum(output), sum(cache_read), "
    "sum(cache_write_short + cache_write_long + cache_write_unknown), sum(reasoning), coalesce(sum(cost_usd), 0), "
    "coalesce(sum(CASE WHEN cost_usd IS NULL THEN input + output + cache_read + cache_write_short + "
    "cache_write_long + cache_write_unknown ELSE 0 END), 0), sum(approx) "
    "FROM calls WHERE (at_ms < ?1 OR (kind = 'adjustment' AND run_start_ms < ?1)) "
    "GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 "
    "ON CONFLICT (day, project_id, canvas_id, layer_id, role, agent, model, status_class, is_rework, in_shares) "
    "DO UPDATE SET calls = calls + excluded.calls, input = input + excluded.input, "
    "output = output + excluded.output, cache_read = cache_read + excluded.cache_read, "
    "cache_write = cache_write + excluded.cache_write, reasoning = reasoning + excluded.reasoning, "
    "cost_usd = cost_usd + excluded.cost_usd, "
    "cost_unknown_tokens = cost_unknown_tokens + excluded.cost_unknown_tokens, "
    "approx_tokens = approx_tokens + excluded.approx_tokens";

// A cost stays unknown only while no rolled call of the task had one; the
// stored agent stays.
constexpr std::string_view kRollTasks =
    "INSERT INTO tasks_rolled (task_key, agent, input, output, cache_read, cache_write, cost_usd, "
    "cost_unknown_tokens, calls, tool_calls, peak_context_ratio, compactions) "
    "SELECT task_key, min(agent), sum(input), sum(output), sum(cache_read), "
    "sum(cache_write_short + cache_write_long + cache_write_unknown), sum(cost_usd), "
    "coalesce(sum(CASE WHEN cost_usd IS NULL THEN input + output + cache_read + cache_write_short + "
    "cache_write_long + cache_write_unknown ELSE 0 END), 0), count(*), coalesce(sum(tool_calls), 0), "
    "max(CASE WHEN context_tokens IS NOT NULL AND context_window > 0 "
    "THEN CAST(context_tokens AS REAL) / context_window END), "
    "sum(CASE WHEN kind = 'compaction' THEN 1 ELSE 0 END) "
    "FROM calls WHERE task_key IS NOT NULL AND (at_ms < ?1 OR (kind = 'adjustment' AND run_start_ms < ?1)) "
    "GROUP BY task_key "
    "ON CONFLICT (task_key) DO UPDATE SET input = input + excluded.input, output = output + excluded.output, "
    "cache_read = cache_read + excluded.cache_read, cache_write = cache_write + excluded.cache_write, "
    "cost_usd = CASE WHEN cost_usd IS NULL AND excluded.cost_usd IS NULL THEN NULL "
    "ELSE coalesce(cost_usd, 0) + coalesce(excluded.cost_usd, 0) END, "
    "cost_unknown_tokens = cost_unknown_tokens + excluded.cost_unknown_tokens, calls = calls + excluded.calls, "
    "tool_calls = tool_calls + excluded.tool_calls, "
    "peak_context_ratio = CASE WHEN peak_context_ratio IS NULL AND excluded.peak_context_ratio IS NULL THEN NULL "
    "ELSE max(coalesce(peak_context_ratio, 0), coalesce(excluded.peak_context_ratio, 0)) END, "
    "compactions = compactions + excluded.compactions";

constexpr std::string_view kDeleteOld =
    "DELETE FROM calls WHERE at_ms < ?1 OR (kind = 'adjustment' AND run_start_ms < ?1)";

// The stored task rows count by the same moment as the task records.
constexpr std::string_view kStoredMoment = "coalesce(ended_ms, created_ms, started_ms, 0)";

int64_t days_back(int64_t now_ms, uint32_t days) { return now_ms - static_cast<int64_t>(days) * kDayMs; }

}  // namespace

std::expected<void, Error> Db::retain(int64_t now_ms, uint32_t raw_days, uint32_t daily_days) {
  // Every call is summed with its derived columns and cost.
  TRY(derive());
  const int64_t raw_cut = days_back(now_ms, raw_days);
  const int64_t fresh_daily_cut = days_back(now_ms, std::max(raw_days, daily_days));
  const int64_t rolled = std::max(TRY(meta_i64("rolled_up_through")), raw_cut);
  const int64_t daily_cut = std::max(TRY(meta_i64("daily_cut_ms")), fresh_daily_cut);
  const std::string first_kept_day = day_of_(fresh_daily_cut);
  // The derivation leaves the cache in step with the stored facts.
  TRY(ensure_cache());
  const Cached& c = *cache_;

  {
    auto tx = TRY(sqlite::Transaction::begin(conn_));
    for (std::string_view sql : {kRollDaily, kRollTasks, kDeleteOld}) {
      auto st = TRY(conn_.prepare(sql));
      TRY(st.bind(1, raw_cut).run());
    }
    TRY(set_meta("rolled_up_through", fmt::format("{}", rolled)));
    TRY(set_meta("daily_cut_ms", fmt::format("{}", daily_cut)));
    {
      auto st = TRY(conn_.prepare("DELETE FROM daily WHERE day < ?"));
      TRY(st.bind(1, first_kept_day).run());
    }
    // Tasks that left the longer window, whether they still have a row or
    // are known only from their facts.
    {
      auto st = TRY(conn_.prepare(fmt::format(
          "DELETE FROM tasks_rolled WHERE task_key IN (SELECT task_key FROM tasks WHERE {} < ?)", kStoredMoment)));
      TRY(st.bind(1, daily_cut).run());
    }
    for (const auto& [key, task] : c.tasks) {
      if (task_moment(task) >= daily_cut) continue;
      auto st = TRY(conn_.cached("DELETE FROM tasks_rolled WHERE task_key = ?"));
      TRY(st.bind(1, key).run());
    }
    {
      auto st = TRY(conn_.prepare(fmt::format("DELETE FROM tasks WHERE {} < ?", kStoredMoment)));
      TRY(st.bind(1, daily_cut).run());
    }
    // A layer with a merge commit stays: its claim keeps a twin layer from
    // being found merged by the same commit.
    {
      auto st = TRY(conn_.prepare(
          "DELETE FROM layers WHERE archived_ms IS NOT NULL AND archived_ms < ? AND merge_commit IS NULL"));
      TRY(st.bind(1, daily_cut).run());
    }
    TRY(refresh_tasks(conn_, c.world, c.tasks, daily_cut, std::nullopt));
    TRY(tx.commit());
  }
  // Hands the freed pages back; a failure here is tried again next time.
  TRY(conn_.exec("PRAGMA incremental_vacuum"));
  return {};
}

}  // namespace usage_db
