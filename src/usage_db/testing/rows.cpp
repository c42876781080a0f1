/*
 * Writes one row per call straight into `calls`, `daily`, `tasks` or `layers`, bypassing the
 * store's own ingestion. The overloads share one path: prepare the statement, bind the fields by
 * number, run it, and throw std::runtime_error if preparing or running fails. Derived data is not
 * updated along the way, so a test that needs matching rows in two tables inserts both.
 */
#include "usage_db/testing/rows.h"

#include <stdexcept>

namespace usage_db::testing {

namespace {

// Turns an error result into an exception, so a bad row stops the test at its insert instead of
// showing up later as a missing row.
void run(sqlite::Statement& st) {
  auto done = st.run();
  if (!done) throw std::runtime_error(done.error().text());
}

// The statement is moved out of the expected value; the caller owns it and must bind every
// placeholder it wants to be non-NULL before running it.
sqlite::Statement prepare(Db& db, std::string_view sql) {
  auto st = db.connection().prepare(sql);
  if (!st) throw std::runtime_error(st.error().text());
  return std::move(*st);
}

// Keeps an unknown cost or ratio apart from zero: an empty value is stored as NULL, while 0.0 is
// stored as a number.
void bind(sqlite::Statement& st, int i, const std::optional<double>& v) {
  if (v) {
    st.bind(i, *v);
  } else {
    st.bind_null(i);
  }
}

}  // namespace

void insert(Db& db, const CallRow& r) {
  // `host_id` and `fact` are literals in the SQL, so placeholder numbers fall behind column
  // positions: `agent` is the third column but ?2, and `peer_id` is ?16. When a column is added,
  // the VALUES list and the bind numbers must move together.
  auto st = prepare(db,
                    "INSERT INTO calls (key, host_id, agent, session, model, at_ms, day, kind, status, input, output, "
                    "cache_read, cache_write_short, cache_write_long, cache_write_unknown, reasoning, fact, peer_id, "
                    "project_id, canvas_id, layer_id, role, task_key, class, is_rework, approx, in_shares, cost_usd) "
                    "VALUES (?1, 'h', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, '{}', ?16, ?17, "
                    "?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26)");
  st.bind(1, r.key).bind(2, r.agent).bind(3, r.session).bind(4, r.model).bind(5, r.at_ms);
  // Without an explicit day the store's own day function is used, so the row lands on the same day
  // the store would compute for that `at_ms`.
  st.bind(6, r.day ? *r.day : db.day_of()(r.at_ms)).bind(7, r.kind).bind(8, r.status);
  st.bind(9, r.input).bind(10, r.output).bind(11, r.cache_read).bind(12, r.cache_write_short);
  st.bind(13, r.cache_write_long).bind(14, r.cache_write_unknown).bind(15, r.reasoning);
  st.bind(16, r.peer_id).bind(17, r.project_id).bind(18, r.canvas_id).bind(19, r.layer_id).bind(20, r.role);
  // `status_class` goes into the column named `class` here, while `daily` has a column called
  // `status_class`.
  st.bind(21, r.task_key).bind(22, r.status_class).bind(23, int64_t{r.is_rework}).bind(24, r.approx);
  st.bind(25, int64_t{r.in_shares});
  bind(st, 26, r.cost_usd);
  run(st);
}

void insert(Db& db, const DailyRow& r) {
  // The cost is a plain double in this row, so it is bound directly and an unset cost is stored as
  // 0, not NULL.
  auto st = prepare(db,
                    "INSERT INTO daily (day, project_id, canvas_id, layer_id, role, agent, model, status_class, "
                    "is_rework, in_shares, calls, input, output, cache_read, cache_write, reasoning, cost_usd, "
                    "cost_unknown_tokens, approx_tokens) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                    "?13, ?14, ?15, ?16, ?17, ?18, ?19)");
  st.bind(1, r.day).bind(2, r.project_id).bind(3, r.canvas_id).bind(4, r.layer_id).bind(5, r.role);
  st.bind(6, r.agent).bind(7, r.model).bind(8, r.status_class).bind(9, int64_t{r.is_rework});
  st.bind(10, int64_t{r.in_shares}).bind(11, r.calls).bind(12, r.input).bind(13, r.output);
  st.bind(14, r.cache_read).bind(15, r.cache_write).bind(16, r.reasoning).bind(17, r.cost_usd);
  st.bind(18, r.cost_unknown_tokens).bind(19, r.approx_tokens);
  run(st);
}

void insert(Db& db, const TaskRow& r) {
  // Output, cache tokens, unknown-cost tokens and tool calls are fixed at 0 and the call count at
  // 1, so a test cannot set them through TaskRow. `canvas_id` is not in the column list either.
  auto st = prepare(db,
                    "INSERT INTO tasks (task_key, kind, status, project_id, layer_id, role, agent, created_ms, "
                    "started_ms, ended_ms, start_by, input, output, cache_read, cache_write, cost_usd, "
                    "cost_unknown_tokens, calls, tool_calls, peak_context_ratio, compactions, recipient_peer) VALUES "
                    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, 0, 0, ?13, 0, 1, 0, ?14, ?15, ?16)");
  st.bind(1, r.task_key).bind(2, r.kind).bind(3, r.status).bind(4, r.project_id).bind(5, r.layer_id);
  st.bind(6, r.role).bind(7, r.agent).bind(8, r.created_ms).bind(9, r.started_ms).bind(10, r.ended_ms);
  st.bind(11, r.start_by).bind(12, r.input);
  bind(st, 13, r.cost_usd);
  bind(st, 14, r.peak_context_ratio);
  st.bind(15, r.compactions);
  st.bind(16, r.recipient_peer);
  run(st);
}

void insert(Db& db, const LayerRow& r) {
  auto st = prepare(db,
                    "INSERT INTO layers (project_id, layer_id, kind, name, outcome, merge_method, merged_ms, "
                    "lines_added, lines_removed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  st.bind(1, r.project_id).bind(2, r.layer_id).bind(3, r.kind).bind(4, r.name).bind(5, r.outcome);
  st.bind(6, r.merge_method).bind(7, r.merged_ms).bind(8, r.lines_added).bind(9, r.lines_removed);
  run(st);
}

}  // namespace usage_db::testing
