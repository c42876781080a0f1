/*
 * Keeps the tasks table in line with the derived task records. A row joins a task's own fields,
 * the place and agent worked out from its recipient, and usage totals added up from the calls
 * table and from tasks_rolled. The comparison of records with stored rows has to run before the
 * rewrite, which removes the differences it looks for. No transaction is opened here, so the
 * deletes and inserts take effect as one only inside a transaction of the caller.
 */
#include "usage_db/tasks.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "platform/errors/try.h"
#include "usage_stats/attribute/peer_id.h"
#include "usage_stats/facts/agent_word.h"

namespace usage_db {

namespace attribute = usage_stats::attribute;
namespace facts = usage_stats::facts;

namespace {

// Up to and including this many keys, rows are replaced one by one; with 65 the whole table is
// rebuilt.
constexpr size_t kMostPartialKeys = 64;

struct Totals {
  int64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
  // Absent when no call has a known cost, which is not the same as a cost of 0.
  std::optional<double> cost_usd;
  int64_t cost_unknown_tokens = 0, calls = 0, tool_calls = 0;
  std::optional<double> peak_context_ratio;
  int64_t compactions = 0;
  std::optional<std::string> agent;
};

using TotalsByKey = std::unordered_map<std::string, Totals>;

// The column order is the one read_totals reads by index. With one call costing 0.02 and another
// of 300 tokens without a cost, cost_usd is 0.02 and cost_unknown_tokens 300. The cast avoids
// integer division: 50000 of 200000 gives 0.25, not 0. Calls without a usable window give NULL,
// which max() skips, and min(agent) settles on one name when calls differ.
constexpr std::string_view kCallTotals =
    "SELECT task_key, sum(input), sum(output), sum(cache_read), "
    "sum(cache_write_short + cache_write_long + cache_write_unknown), sum(cost_usd), "
    "coalesce(sum(CASE WHEN cost_usd IS NULL THEN input + output + cache_read + cache_write_short + "
    "cache_write_long + cache_write_unknown ELSE 0 END), 0), count(*), coalesce(sum(tool_calls), 0), "
    "max(CASE WHEN context_tokens IS NOT NULL AND context_window > 0 "
    "THEN CAST(context_tokens AS REAL) / context_window END), "
    "sum(CASE WHEN kind = 'compaction' THEN 1 ELSE 0 END), min(agent) "
    "FROM calls WHERE task_key {WHERE} GROUP BY task_key";
// Must list the same columns in the same order as kCallTotals, since one reader serves both.
constexpr std::string_view kRolledTotals =
    "SELECT task_key, input, output, cache_read, cache_write, cost_usd, cost_unknown_tokens, calls, tool_calls, "
    "peak_context_ratio, compactions, agent FROM tasks_rolled WHERE task_key {WHERE}";

// Builds one of two fixed texts per query, with the key as a parameter and not in the text, so the
// statement cache stays small. The SQL must contain the placeholder: replace() throws when find()
// has no match.
std::string with_where(std::string_view sql, bool one) {
  std::string out(sql);
  out.replace(out.find("{WHERE}"), 7, one ? "= ?1" : "IS NOT NULL");
  return out;
}

// Reads the totals of one key, or of all keys when none is given. A key without rows is missing
// from the map, as GROUP BY yields no group for it.
std::expected<TotalsByKey, Error> read_totals(sqlite::Connection& conn, std::string_view sql,
                                              const std::optional<std::string>& key) {
  auto st = TRY(conn.cached(with_where(sql, key.has_value())));
  if (key) st.bind(1, *key);
  TotalsByKey out;
  while (TRY(st.step())) {
    Totals t;
    t.input = st.int64(1);
    t.output = st.int64(2);
    t.cache_read = st.int64(3);
    t.cache_write = st.int64(4);
    t.cost_usd = st.opt_real(5);
    t.cost_unknown_tokens = st.int64(6);
    t.calls = st.int64(7);
    t.tool_calls = st.int64(8);
    t.peak_context_ratio = st.opt_real(9);
    t.compactions = st.int64(10);
    t.agent = st.opt_text(11);
    // The key is copied because the view from text() ends with the next step.
    out.emplace(std::string(st.text(0)), std::move(t));
  }
  return out;
}

// Unknown only when both sides are; otherwise a missing side counts as 0.
std::optional<double> sum_of(std::optional<double> a, std::optional<double> b) {
  if (!a && !b) return std::nullopt;
  return a.value_or(0) + b.value_or(0);
}

// The 0 for a missing side relies on ratios not being negative.
std::optional<double> max_of(std::optional<double> a, std::optional<double> b) {
  if (!a && !b) return std::nullopt;
  return std::max(a.value_or(0), b.value_or(0));
}

// Adds the two sources, so a call must be counted in just one of them or it would count twice. The
// agent seen in the raw calls wins over the rolled one.
Totals combine(const Totals& raw, const Totals& rolled) {
  Totals t;
  t.input = raw.input + rolled.input;
  t.output = raw.output + rolled.output;
  t.cache_read = raw.cache_read + rolled.cache_read;
  t.cache_write = raw.cache_write + rolled.cache_write;
  t.cost_usd = sum_of(raw.cost_usd, rolled.cost_usd);
  t.cost_unknown_tokens = raw.cost_unknown_tokens + rolled.cost_unknown_tokens;
  t.calls = raw.calls + rolled.calls;
  t.tool_calls = raw.tool_calls + rolled.tool_calls;
  t.peak_context_ratio = max_of(raw.peak_context_ratio, rolled.peak_context_ratio);
  t.compactions = raw.compactions + rolled.compactions;
  t.agent = raw.agent ? raw.agent : rolled.agent;
  return t;
}

// A cut of 0 or less means no limit. The cut itself is inside, and a task without any time has
// moment 0, outside every positive cut.
bool inside(const attribute::TaskInfo& t, int64_t cut) { return cut <= 0 || task_moment(t) >= cut; }

std::optional<std::string> start_by_word(const attribute::TaskInfo& t) {
  if (!t.start_by) return std::nullopt;
  return std::string(attribute::task_by_word(*t.start_by));
}

// The parameter numbers follow the column list; a new column needs its place here and a matching
// bind in insert_task.
constexpr std::string_view kInsertTask =
    "INSERT INTO tasks (task_key, kind, status, project_id, canvas_id, layer_id, recipient_peer, sender_peer, role, "
    "agent, parent_key, rework_of_key, superseded_by_key, created_ms, delivered_ms, started_ms, start_by, ended_ms, "
    "input, output, cache_read, cache_write, cost_usd, cost_unknown_tokens, calls, tool_calls, peak_context_ratio, "
    "compactions) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
    "?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28)";

std::expected<void, Error> insert_task(sqlite::Connection& conn, const attribute::World& world,
                                       const attribute::TaskInfo& t, const Totals& totals) {
  TaskPlace place = task_place(world, t);
  auto st = TRY(conn.cached(kInsertTask));
  // The agent found in the calls goes before the one guessed from the recipient's preset.
  st.bind(1, t.task_key)
      .bind(2, attribute::kind_word(t.kind))
      .bind(3, attribute::status_word(t.status))
      .bind(4, place.project_id)
      .bind(5, place.canvas_id)
      .bind(6, place.layer_id)
      .bind(7, t.recipient_peer)
      .bind(8, t.sender_peer)
      .bind(9, place.role)
      .bind(10, totals.agent ? totals.agent : place.agent)
      .bind(11, t.parent_key)
      .bind(12, t.rework_of_key)
      .bind(13, t.superseded_by_key)
      .bind(14, t.created_ms)
      .bind(15, t.delivered_ms)
      .bind(16, t.started_ms)
      .bind(17, start_by_word(t))
      .bind(18, t.ended_ms)
      .bind(19, totals.input)
      .bind(20, totals.output)
      .bind(21, totals.cache_read)
      .bind(22, totals.cache_write);
  // Statement has no bind for an optional double, so NULL is chosen by hand.
  if (totals.cost_usd) st.bind(23, *totals.cost_usd); else st.bind_null(23);
  st.bind(24, totals.cost_unknown_tokens).bind(25, totals.calls).bind(26, totals.tool_calls);
  if (totals.peak_context_ratio) st.bind(27, *totals.peak_context_ratio); else st.bind_null(27);
  st.bind(28, totals.compactions);
  TRY(st.run());
  return {};
}

// The fields of a row that its calls' class, rework and approx follow.
using ClassSignature = std::tuple<std::string, std::string, std::string, std::string>;
using O = std::optional<std::string>;
using OT = std::optional<int64_t>;
using RowSignature = std::tuple<std::string, std::string, O, O, O, O, O, O, O, O, O, O, OT, OT, OT, OT>;

// Absent values become empty strings, as on the stored side in task_changes, so that both compare
// equal.
ClassSignature class_signature(const attribute::TaskInfo& t) {
  return {std::string(attribute::kind_word(t.kind)), std::string(attribute::status_word(t.status)),
          t.rework_of_key.value_or(""), start_by_word(t).value_or("")};
}

// The order must match the tuple task_changes builds from a stored row. Totals and agent are left
// out: a change in them alone does not show, and the stored agent may come from the calls rather
// than from the place.
RowSignature row_signature(const attribute::World& world, const attribute::TaskInfo& t) {
  TaskPlace p = task_place(world, t);
  return {std::string(attribute::kind_word(t.kind)), std::string(attribute::status_word(t.status)),
          p.project_id, p.canvas_id, p.layer_id, t.recipient_peer, t.sender_peer, p.role, t.parent_key,
          t.rework_of_key, t.superseded_by_key, start_by_word(t), t.created_ms, t.delivered_ms, t.started_ms,
          t.ended_ms};
}

}  // namespace

// The end counts first, then creation, then start. A task created at 100 and ended at 900 has
// moment 900, so a cut of 500 keeps it; without an end its moment is 100.
int64_t task_moment(const attribute::TaskInfo& t) {
  if (t.ended_ms) return *t.ended_ms;
  if (t.created_ms) return *t.created_ms;
  if (t.started_ms) return *t.started_ms;
  return 0;
}

TaskPlace task_place(const attribute::World& world, const attribute::TaskInfo& task) {
  TaskPlace place;
  if (!task.recipient_peer) return place;
  // When the id does not parse, project, canvas and layer stay empty, but role and agent are still
  // looked up.
  if (auto peer = attribute::PeerId::parse(*task.recipient_peer)) {
    place.project_id = peer->project;
    place.canvas_id = peer->canvas;
    place.layer_id = peer->layer.value_or("base");
  }
  // The role is asked for at the moment the task started, or was created if it has no start.
  place.role = world.role(*task.recipient_peer, task.started_ms.value_or(task.created_ms.value_or(0)));
  // Searched from the back, so the last entry of a peer decides. The search ends there even when
  // its preset is no known agent word, which leaves the agent empty.
  for (auto it = world.peers.rbegin(); it != world.peers.rend(); ++it) {
    if (it->peer_id != *task.recipient_peer) continue;
    // A preset is named as "claude_code", its program's word "claude-code".
    std::string word = it->preset;
    std::ranges::replace(word, '_', '-');
    if (facts::agent_from_word(word)) place.agent = std::move(word);
    break;
  }
  return place;
}

// Without keys the whole table is rebuilt; an empty set of keys changes nothing.
std::expected<void, Error> refresh_tasks(sqlite::Connection& conn, const attribute::World& world,
                                         const TaskRecords& tasks, int64_t cut,
                                         const std::optional<std::set<std::string>>& keys) {
  // Outlives the lambda's calls, as find returns a reference to it for a key without totals.
  const Totals none;
  auto find = [&](const TotalsByKey& m, const std::string& k) -> const Totals& {
    auto it = m.find(k);
    return it == m.end() ? none : it->second;
  };
  if (keys && keys->size() <= kMostPartialKeys) {
    for (const auto& key : *keys) {
      // The delete comes first for every key, so a task that is gone or now lies before the cut
      // loses its row, and the insert meets no old one.
      auto del = TRY(conn.cached("DELETE FROM tasks WHERE task_key = ?"));
      TRY(del.bind(1, key).run());
      auto it = tasks.find(key);
      if (it == tasks.end() || !inside(it->second, cut)) continue;
      auto raw = TRY(read_totals(conn, kCallTotals, key));
      auto rolled = TRY(read_totals(conn, kRolledTotals, key));
      TRY(insert_task(conn, world, it->second, combine(find(raw, key), find(rolled, key))));
    }
    return {};
  }
  TRY(conn.exec("DELETE FROM tasks"));
  // Two grouped reads serve the whole rebuild, in place of two queries per task.
  auto raw = TRY(read_totals(conn, kCallTotals, std::nullopt));
  auto rolled = TRY(read_totals(conn, kRolledTotals, std::nullopt));
  for (const auto& [key, task] : tasks) {
    if (!inside(task, cut)) continue;
    TRY(insert_task(conn, world, task, combine(find(raw, key), find(rolled, key))));
  }
  return {};
}

// Compares records with stored rows in two ways: by the fields the class of calls follows, and by
// the full row without its totals and agent.
std::expected<TaskChanges, Error> task_changes(sqlite::Connection& conn, const attribute::World& world,
                                               const TaskRecords& tasks, int64_t cut) {
  std::map<std::string, std::pair<ClassSignature, RowSignature>> stored;
  auto st = TRY(conn.cached(
      "SELECT task_key, kind, status, rework_of_key, start_by, project_id, canvas_id, layer_id, recipient_peer, "
      "sender_peer, role, parent_key, superseded_by_key, created_ms, delivered_ms, started_ms, ended_ms FROM tasks"));
  while (TRY(st.step())) {
    std::string kind(st.text(1)), status(st.text(2));
    ClassSignature cls{kind, status, st.opt_text(3).value_or(""), st.opt_text(4).value_or("")};
    // Columns 3 and 4, rework_of_key and start_by, are read early for the class signature but
    // belong later in this tuple, after parent_key and superseded_by_key.
    RowSignature row{kind,           status,          st.opt_text(5),  st.opt_text(6),   st.opt_text(7),
                     st.opt_text(8), st.opt_text(9),  st.opt_text(10), st.opt_text(11),  st.opt_text(3),
                     st.opt_text(12), st.opt_text(4), st.opt_int64(13), st.opt_int64(14), st.opt_int64(15),
                     st.opt_int64(16)};
    stored.emplace(std::string(st.text(0)), std::pair{std::move(cls), std::move(row)});
  }
  TaskChanges changes;
  for (const auto& [key, task] : tasks) {
    auto it = stored.find(key);
    // A task without a stored row counts as changed here, even one outside the cut; the row check
    // below does apply the cut.
    if (it == stored.end() || it->second.first != class_signature(task)) changes.class_changed.insert(key);
    if (inside(task, cut) && (it == stored.end() || it->second.second != row_signature(world, task))) {
      changes.row_changed.push_back(key);
    }
  }
  // Stored tasks that are no longer derived are reported here and not in row_changed.
  for (const auto& [key, _] : stored) {
    if (!tasks.contains(key)) changes.class_changed.insert(key);
  }
  return changes;
}

}  // namespace usage_db
