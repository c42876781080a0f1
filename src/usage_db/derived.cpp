/*
 * Computes the derived columns of one call from its attribution, its task and the interrupted
 * turns, and moves them to and from the `calls` table. A pass reads the stored values with
 * `read_derived`, computes fresh ones with `derived`, compares them with `same_as` and calls
 * `write_derived` when they differ. The column order in `read_derived` and the parameter numbers
 * in the update statement must stay in step with the SQL around them. Cost is not part of the
 * comparison and is written only when the caller supplies it.
 */
#include "usage_db/derived.h"

#include <limits>

#include "platform/errors/try.h"

namespace usage_db {

namespace attribute = usage_stats::attribute;
namespace facts = usage_stats::facts;

namespace {

std::optional<std::string> word(std::optional<std::string_view> w) {
  return w ? std::optional<std::string>(std::string(*w)) : std::nullopt;
}

// The order of the checks decides. Adjustments come first because they need no task. A direct task
// is judged by whether the call fell into an interrupted turn and its status is ignored; for other
// tasks it is the reverse.
std::string class_of(const facts::Call& call, const attribute::TaskInfo* task, bool interrupted) {
  if (call.kind == facts::Kind::Adjustment) return "adjustment";
  if (task == nullptr) return "none";
  if (task->kind == attribute::TaskKind::Direct) return interrupted ? "waste" : "direct";
  switch (task->status) {
    case attribute::TaskStatus::Running:
    // An interrupted task has no outcome yet here, unlike a direct call in an interrupted turn,
    // which is waste.
    case attribute::TaskStatus::Interrupted:
    case attribute::TaskStatus::Open:
      return "none";
    case attribute::TaskStatus::Done:
      return "ok";
    case attribute::TaskStatus::Failed:
    case attribute::TaskStatus::Abandoned:
    case attribute::TaskStatus::Superseded:
      return "waste";
    case attribute::TaskStatus::NoResult:
      return "no_result";
  }
  // Reached only if the status holds a value outside the cases above. The switch has no default,
  // so a compiler can warn when a new status is not handled.
  return "none";
}

// A NULL for parameter 15 or 16 makes `coalesce` fall back to the column's own value, so one
// statement serves writes with and without a cost.
constexpr std::string_view kWriteDerived =
    "UPDATE calls SET peer_id = ?2, project_id = ?3, canvas_id = ?4, layer_id = ?5, role = ?6, task_key = ?7, "
    "attributed_by = ?8, binding_by = ?9, task_by = ?10, class = ?11, is_rework = ?12, approx = ?13, "
    "in_shares = ?14, cost_usd = coalesce(?15, cost_usd), price_version = coalesce(?16, price_version) "
    "WHERE id = ?1";

}  // namespace

// Compares every derived column. A column added to the struct has to be added here too, or a
// change in it alone would never be written.
bool Derived::same_as(const Derived& stored) const {
  return peer_id == stored.peer_id && project_id == stored.project_id && canvas_id == stored.canvas_id &&
         layer_id == stored.layer_id && role == stored.role && task_key == stored.task_key &&
         attributed_by == stored.attributed_by && binding_by == stored.binding_by && task_by == stored.task_by &&
         klass == stored.klass && is_rework == stored.is_rework && approx == stored.approx &&
         in_shares == stored.in_shares;
}

Derived read_derived(const sqlite::Statement& st, int first) {
  Derived d;
  d.peer_id = st.opt_text(first);
  d.project_id = st.opt_text(first + 1);
  d.canvas_id = st.opt_text(first + 2);
  d.layer_id = st.opt_text(first + 3);
  d.role = st.opt_text(first + 4);
  d.task_key = st.opt_text(first + 5);
  d.attributed_by = st.opt_text(first + 6);
  d.binding_by = st.opt_text(first + 7);
  // NOT NULL columns in the schema, but a text that is not the word simply
  // differs and gets rewritten.
  d.task_by = st.opt_text(first + 8).value_or("");
  d.klass = st.opt_text(first + 9).value_or("");
  d.is_rework = st.int64(first + 10) != 0;
  int64_t approx = st.int64(first + 11);
  // A negative number cast straight to unsigned would become huge, for example -1 would read as
  // 18446744073709551615.
  d.approx = approx < 0 ? 0 : static_cast<uint64_t>(approx);
  d.in_shares = st.int64(first + 12) != 0;
  return d;
}

Derived derived(const facts::Call& call, const attribute::Attribution& who,
                const std::map<std::string, attribute::TaskInfo>& tasks, const Cached& turns) {
  const attribute::TaskInfo* task = nullptr;
  if (who.task_key) {
    auto it = tasks.find(*who.task_key);
    // A key without an entry is treated as having no task, so the class becomes none, but the key
    // itself is still stored on the row.
    if (it != tasks.end()) task = &it->second;
  }
  // Judged by the peer and the call's own time, independently of the task. Without a peer it is
  // false.
  bool interrupted = who.peer_id && turns.in_interrupted_turn(*who.peer_id, call.at_ms);

  Derived d;
  d.peer_id = who.peer_id;
  d.project_id = who.project_id;
  d.canvas_id = who.canvas_id;
  d.layer_id = who.layer_id;
  d.role = who.role;
  d.task_key = who.task_key;
  d.attributed_by = word(attribute::attributed_by_word(who.attributed_by));
  d.binding_by = word(attribute::binding_by_word(who.binding_by));
  d.task_by = std::string(attribute::task_by_word(who.task_by));
  d.klass = class_of(call, task, interrupted);
  d.is_rework = task != nullptr && task->rework_of_key.has_value();
  // Either a backfilled binding or a task whose start is known only from delivery makes the whole
  // call approximate: all its tokens are counted, not a part. Counts of 1, 2, 4, 8, 16 and 32 give
  // 63.
  bool approximate = who.binding_by == attribute::BindingBy::Backfill ||
                     (task != nullptr && task->start_by == attribute::TaskBy::Delivered);
  if (approximate) {
    const auto& c = call.counts;
    d.approx = c.input + c.output + c.cache_read + c.cache_write_short + c.cache_write_long + c.cache_write_unknown;
  }
  // Adjustments count even without a peer and side calls do not count even with one; for other
  // kinds the peer decides.
  if (call.kind == facts::Kind::Adjustment) {
    d.in_shares = true;
  } else if (call.kind == facts::Kind::Side) {
    d.in_shares = false;
  } else {
    d.in_shares = who.peer_id.has_value();
  }
  return d;
}

std::expected<void, Error> write_derived(sqlite::Connection& conn, int64_t id, const Derived& values,
                                         const std::optional<usage_stats::prices::Priced>& cost) {
  // SQLite integers are signed 64-bit, so a larger token sum is stored as 9223372036854775807
  // instead of wrapping to a negative number.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  auto st = TRY(conn.cached(kWriteDerived));
  st.bind(1, id)
      .bind(2, values.peer_id)
      .bind(3, values.project_id)
      .bind(4, values.canvas_id)
      .bind(5, values.layer_id)
      .bind(6, values.role)
      .bind(7, values.task_key)
      .bind(8, values.attributed_by)
      .bind(9, values.binding_by)
      .bind(10, values.task_by)
      .bind(11, values.klass)
      .bind(12, int64_t{values.is_rework ? 1 : 0})
      .bind(13, static_cast<int64_t>(values.approx > kMax ? kMax : values.approx))
      .bind(14, int64_t{values.in_shares ? 1 : 0});
  if (cost) {
    st.bind(15, cost->cost_usd).bind(16, cost->price_version);
  } else {
    // SQLite keeps bindings when a statement is reset, so both are set to NULL explicitly; a cost
    // left from another row would otherwise be written to this one.
    st.bind_null(15).bind_null(16);
  }
  TRY(st.run());
  return {};
}

}  // namespace usage_db
