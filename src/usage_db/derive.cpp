/*
 * Brings the derived columns of stored calls and the task rows up to date with the stored facts.
 * `Db::derive` reads the marks in `dirty`, rebuilds adjustment calls from vendor totals, selects
 * the affected calls, attributes them against a cached world and writes back only what differs.
 * The marks are cleared in the same transaction as those writes, so a failed pass leaves its work
 * to be found by the next one. An optional session set is passed through the helpers: no set means
 * everything, while an empty set means no session at all.
 */
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors/try.h"
#include "platform/json/json.h"
#include "usage_db/db.h"
#include "usage_db/derived.h"
#include "usage_db/internal/dirty.h"
#include "usage_db/internal/stored_call.h"
#include "usage_db/rows.h"
#include "usage_db/tasks.h"
#include "usage_stats/attribute/adjustments.h"

namespace usage_db {

namespace attribute = usage_stats::attribute;
namespace facts = usage_stats::facts;

namespace {

// One call chosen for derivation, with what its row holds now.
struct Selected {
  // Fields are in the order of the aggregate initialisation in `select_calls`. `stored` is what
  // the row says now, `call` is what new values are computed from, and `cost_missing` limits
  // pricing to rows without a cost.
  int64_t id = 0;
  Derived stored;
  bool cost_missing = false;
  facts::Call call;
};

// `select_calls` reads these columns by position: 0 is the id, 1 to 13 go to `read_derived` in the
// order it expects, 14 is the missing-cost flag, and the stored call starts at 15. A column added
// or moved here shifts those indexes.
const std::string kSelectedColumns = fmt::format(
    "SELECT id, peer_id, project_id, canvas_id, layer_id, role, task_key, attributed_by, binding_by, task_by, "
    "class, is_rework, approx, in_shares, cost_usd IS NULL, {} FROM calls ",
    internal::kStoredCallColumns);

std::expected<std::vector<Selected>, Error> select_calls(sqlite::Connection& conn, bool all, bool cwd) {
  std::string sql(kSelectedColumns);
  if (!all) {
    sql += "WHERE ";
    sql += internal::marked_calls();
    // The NULL test is needed because in SQL `NULL <> 'binding'` is NULL, not true, so
    // unattributed calls would be left out. With `all` set there is no WHERE clause and `cwd` has
    // no effect.
    if (cwd) sql += " OR attributed_by IS NULL OR attributed_by <> 'binding'";
  }
  sql += " ORDER BY id";
  auto st = TRY(conn.cached(sql));
  std::vector<Selected> out;
  while (TRY(st.step())) {
    auto call = internal::read_stored_call(st, 15);
    if (!call) {
      // Its dirty mark goes with the pass's others, so it is not met again
      // until the call is stored anew.
      spdlog::warn("usage statistics: stored call {} does not read, skipped ({})", st.int64(0),
                   call.error().text());
      continue;
    }
    out.push_back(Selected{st.int64(0), read_derived(st, 1), st.int64(14) != 0, std::move(*call)});
  }
  return out;
}

std::vector<attribute::EnabledPeriod> enabled_periods(const std::vector<Period>& periods) {
  std::vector<attribute::EnabledPeriod> out;
  for (const auto& p : periods) out.emplace_back(p.from_ms, p.to_ms);
  return out;
}

// Replaces adjustments rather than merging them: the old rows of the chosen sessions go first, so
// one that is no longer computed disappears. It must run before `select_calls` in the pass, which
// then finds the new rows through their marks.
std::expected<void, Error> store_adjustments(sqlite::Connection& conn, const DayOf& day_of,
                                             const std::optional<std::set<std::string>>& sessions,
                                             const attribute::Adjustments& adj,
                                             const std::vector<facts::VendorTotal>& totals) {
  if (!sessions) {
    TRY(conn.exec("DELETE FROM calls WHERE kind = 'adjustment'"));
  } else {
    // An empty set deletes nothing, which is the usual case when no session carries an `adj` mark.
    for (const auto& s : *sessions) {
      auto st =
          TRY(conn.cached("DELETE FROM calls WHERE agent = 'claude-code' AND session = ? AND kind = 'adjustment'"));
      TRY(st.bind(1, s).run());
    }
  }
  for (const auto& call : adj.calls) {
    TRY(upsert_call(conn, "", call, day_of));
    // The run start is taken from the first total with the same session and time as the
    // adjustment. Without a match it stays empty and the column is set to NULL.
    std::optional<int64_t> run_start;
    for (const auto& t : totals) {
      if (t.session == call.session && t.at_ms == call.at_ms) {
        run_start = t.run_start_ms;
        break;
      }
    }
    auto st = TRY(conn.cached("UPDATE calls SET run_start_ms = ? WHERE key = ?"));
    TRY(st.bind(1, run_start).bind(2, call.key).run());
    TRY(internal::mark(conn, "call", call.key));
  }
  return {};
}

}  // namespace

std::expected<attribute::World, Error> Db::world() {
  attribute::World world;
  {
    // Facts are replayed in rowid order, and one that does not decode is left out without failing
    // the load.
    auto st = TRY(conn_.cached("SELECT key, fact FROM facts ORDER BY rowid"));
    while (TRY(st.step())) {
      auto line = facts::Envelope::decode(st.text(1));
      if (!line) {
        spdlog::warn("usage statistics: stored fact {} does not read, skipped ({})", st.text(0),
                     line.error().text());
        continue;
      }
      world.add(std::move(line->fact));
    }
  }
  auto st = TRY(conn_.cached("SELECT project_id, root, layer_id FROM projects ORDER BY rowid"));
  while (TRY(st.step())) {
    world.roots.push_back(ProjectRoot{std::string(st.text(0)), std::string(st.text(1)), st.opt_text(2)});
  }
  return world;
}

// Does nothing while a cache is held, so whatever changes the facts or roots has to drop it first.
// If loading fails, `cache_` stays null and the next call tries again.
std::expected<void, Error> Db::ensure_cache() {
  if (cache_) return {};
  auto w = TRY(world());
  cache_ = std::make_unique<Cached>(build_cached(std::move(w)));
  return {};
}

// Leaves out adjustment rows because they are the result computed from these calls; counting them
// in would make a second pass see its own output as usage. With a session set, calls come grouped
// by session in the set's order, and by id within each.
std::expected<std::vector<facts::Call>, Error> Db::claude_calls(const std::optional<std::set<std::string>>& sessions) {
  std::vector<facts::Call> out;
  auto read_rows = [&](sqlite::Statement& st) -> std::expected<void, Error> {
    while (TRY(st.step())) {
      auto call = internal::read_stored_call(st, 0);
      if (!call) {
        spdlog::warn("usage statistics: stored call does not read, skipped ({})", call.error().text());
        continue;
      }
      out.push_back(std::move(*call));
    }
    return {};
  };
  if (!sessions) {
    static const std::string kAll = fmt::format(
        "SELECT {} FROM calls WHERE agent = 'claude-code' AND kind <> 'adjustment' ORDER BY id",
        internal::kStoredCallColumns);
    auto st = TRY(conn_.cached(kAll));
    TRY(read_rows(st));
    return out;
  }
  for (const auto& s : *sessions) {
    static const std::string kOfSession = fmt::format(
        "SELECT {} FROM calls WHERE agent = 'claude-code' AND session = ?1 AND kind <> 'adjustment' ORDER BY id",
        internal::kStoredCallColumns);
    auto st = TRY(conn_.cached(kOfSession));
    st.bind(1, s);
    TRY(read_rows(st));
  }
  return out;
}

std::expected<std::vector<facts::VendorTotal>, Error> Db::vendor_totals(
    const std::optional<std::set<std::string>>& sessions) {
  std::vector<facts::VendorTotal> out;
  auto st = TRY(conn_.cached("SELECT session, fact FROM facts WHERE type = 'vendor_total' ORDER BY rowid"));
  while (TRY(st.step())) {
    // Checked before decoding, so totals of other sessions cost no parsing and log no warning.
    if (sessions && !sessions->contains(std::string(st.text(0)))) continue;
    auto line = facts::Envelope::decode(st.text(1));
    if (!line) {
      spdlog::warn("usage statistics: stored vendor total does not read, skipped ({})", line.error().text());
      continue;
    }
    // The row was chosen by its `type` column, but the decoded fact decides: a fact of another
    // kind is passed over silently.
    if (auto* total = std::get_if<facts::VendorTotal>(&line->fact)) out.push_back(std::move(*total));
  }
  return out;
}

// Loads and computes first, then writes everything in one transaction. The order inside it
// matters: adjustments and task marks are stored before calls are selected, and task rows are
// refreshed after the calls they sum up have been written.
std::expected<void, Error> Db::derive() {
  bool all = false, cwd = false, any = false;
  std::set<std::string> adj_sessions;
  {
    auto st = TRY(conn_.cached("SELECT kind, value FROM dirty"));
    while (TRY(st.step())) {
      any = true;
      std::string_view kind = st.text(0);
      if (kind == "all") all = true;
      if (kind == "cwd") cwd = true;
      if (kind == "adj") adj_sessions.emplace(st.text(1));
    }
  }
  // A pass can be owed without any row in `dirty`. The value must be exactly "1"; an absent value,
  // "0" or "10" asks for nothing.
  if (!any && TRY(meta("derived_dirty")) != std::optional<std::string>("1")) return {};

  TRY(ensure_cache());
  // Taken for the pass: dropped unless the pass commits.
  std::unique_ptr<Cached> cache = std::move(cache_);
  // Refers to the object, not the pointer, so it stays valid until `cache` is moved back at the
  // end.
  const Cached& c = *cache;

  auto periods_now = TRY(periods());
  int64_t rolled_up_through = TRY(meta_i64("rolled_up_through"));
  int64_t cut = TRY(meta_i64("daily_cut_ms"));
  auto changes = TRY(task_changes(conn_, c.world, c.tasks, cut));

  std::optional<std::set<std::string>> filter;
  // `all` leaves the filter unset, which covers every session. Otherwise only sessions marked
  // `adj` are recomputed, and with none marked the totals and calls below are empty.
  if (!all) filter = adj_sessions;
  auto totals = TRY(vendor_totals(filter));
  auto claude = TRY(claude_calls(filter));
  auto periods_in = enabled_periods(periods_now);
  auto adj = attribute::adjustments(totals, claude, periods_in, rolled_up_through);

  auto tx = TRY(sqlite::Transaction::begin(conn_));
  TRY(store_adjustments(conn_, day_of_, filter, adj, totals));
  // Stored only by a full pass, since a filtered one counts just the runs of its own sessions and
  // would overwrite the complete number.
  if (all) TRY(set_meta("unchecked_runs", fmt::format("{}", adj.unchecked_runs)));
  // Calls of these tasks may not be marked themselves, although their class depends on the task.
  // The marks are written inside the transaction and deleted with the rest at its end.
  for (const auto& key : changes.class_changed) TRY(internal::mark(conn_, "task", key));

  auto selected = TRY(select_calls(conn_, all, cwd));
  std::vector<facts::Call> calls;
  calls.reserve(selected.size());
  for (const auto& s : selected) calls.push_back(s.call);
  // Results are matched to the selection by index: `who[i]` belongs to `selected[i]`, so `calls`
  // must keep the same length and order.
  auto who = c.world.attribute_all(calls);

  std::set<std::string> touched(changes.class_changed);
  touched.insert(changes.row_changed.begin(), changes.row_changed.end());
  for (size_t i = 0; i < selected.size(); ++i) {
    const Selected& s = selected[i];
    // Both the old and the new task are refreshed. If a call moves from task A to task B, A has to
    // lose its tokens just as B gains them.
    if (s.stored.task_key) touched.insert(*s.stored.task_key);
    if (who[i].task_key) touched.insert(*who[i].task_key);
    Derived values = derived(s.call, who[i], c.tasks, c);
    std::optional<usage_stats::prices::Priced> cost;
    // A stored cost is never recomputed here. When no price is found, `cost` stays empty and the
    // row remains without one.
    if (s.cost_missing) cost = prices_.cost(s.call);
    if (!values.same_as(s.stored)) {
      // This also writes the cost when there is one, so the branch below is only for rows whose
      // derived values already match but which have just been priced.
      TRY(write_derived(conn_, s.id, values, cost));
    } else if (cost) {
      auto st = TRY(conn_.cached("UPDATE calls SET cost_usd = ?, price_version = ? WHERE id = ?"));
      TRY(st.bind(1, cost->cost_usd).bind(2, cost->price_version).bind(3, s.id).run());
    }
  }
  std::optional<std::set<std::string>> keys;
  // Left unset for a full pass, so that the refresh is not limited to the tasks touched above.
  if (!all) keys = std::move(touched);
  TRY(refresh_tasks(conn_, c.world, c.tasks, cut, keys));

  TRY(conn_.exec("DELETE FROM dirty"));
  TRY(set_meta("derived_dirty", "0"));
  TRY(tx.commit());
  // Handed back only after the commit. Each earlier error return destroys it instead, and the next
  // pass loads the world from the database again.
  cache_ = std::move(cache);
  return {};
}

}  // namespace usage_db
