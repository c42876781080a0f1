#pragma once

#include <expected>
#include <string_view>

#include "usage_db/error.h"
#include "usage_db/sqlite/statement.h"
#include "usage_stats/export/rows.h"

// One result row of a listing as its export record. The n-th column fills
// the n-th field of the record; counts stored below 0 read as 0, a NULL in
// an optional field is absent, and a value that cannot be read as its
// field's type fails the row.
//
//   auto st = TRY(conn.prepare(fmt::format("SELECT {} FROM tasks", kTaskColumns)));
//   while (TRY(st.step())) out.push_back(TRY(task_row(st)));
namespace usage_db {

// The columns each reader expects, in order, as a select list.
inline constexpr std::string_view kCallColumns =
    "key, at_ms, day, agent, model, session, kind, status, project_id, canvas_id, layer_id, role, task_key, "
    "binding_by, task_by, input, output, cache_read, cache_write_short, cache_write_long, cache_write_unknown, "
    "reasoning, cost_usd, price_version, tool_calls, duration_ms, context_tokens, context_window";
inline constexpr std::string_view kTaskColumns =
    "task_key, kind, status, project_id, layer_id, role, agent, parent_key, rework_of_key, started_ms, ended_ms, "
    "start_by, input, output, cache_read, cache_write, cost_usd, cost_unknown_tokens, calls, tool_calls, "
    "peak_context_ratio, compactions, recipient_peer, created_ms";

std::expected<usage_stats::exports::CallRow, Error> call_row(const sqlite::Statement& st);
// `approximate` is whether start_by is "delivered".
std::expected<usage_stats::exports::TaskRow, Error> task_row(const sqlite::Statement& st);
// project_id, layer_id, kind, name, outcome, merged_ms, lines_added,
// lines_removed, the task count, input, output, cache_read, cache_write,
// cost_usd.
std::expected<usage_stats::exports::LayerRow, Error> layer_row(const sqlite::Statement& st);
// day, project_id, layer_id, role, agent, model, status_class, is_rework,
// then the sums of calls, input, output, cache_read, cache_write,
// reasoning, cost_usd, cost_unknown_tokens, approx_tokens. The daily table
// keeps "" for a missing project, layer, role or model: read as absent.
std::expected<usage_stats::exports::DailyRow, Error> daily_row(const sqlite::Statement& st);

}  // namespace usage_db
