// Pulled batches and host cursors.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors/try.h"
#include "usage_db/db.h"
#include "usage_db/internal/dirty.h"
#include "usage_db/internal/numbers.h"
#include "usage_db/rows.h"

namespace usage_db {

namespace facts = usage_stats::facts;

// A host without a row gives nullopt, while one only noted gives an empty spool id and 0. A
// negative last_seq is read as 0: cast to unsigned, -4 would become a huge cursor that makes new
// lines look known.
std::expected<std::optional<HostCursor>, Error> Db::host_cursor(std::string_view host_id) {
  auto st = TRY(conn_.cached("SELECT spool_id, last_seq FROM hosts WHERE host_id = ?"));
  st.bind(1, host_id);
  if (!TRY(st.step())) return std::nullopt;
  int64_t seq = st.int64(1);
  return HostCursor{std::string(st.text(0)), static_cast<uint64_t>(std::max<int64_t>(seq, 0))};
}

// Several hosts can share a hub, and the one pulled last wins. A host not pulled yet sorts as 0,
// and the larger rowid breaks a tie.
std::expected<std::optional<std::string>, Error> Db::host_of_hub(std::string_view hub) {
  auto st = TRY(conn_.cached(
      "SELECT host_id FROM hosts WHERE hub = ? ORDER BY coalesce(last_pull_ms, 0) DESC, rowid DESC LIMIT 1"));
  st.bind(1, hub);
  if (!TRY(st.step())) return std::nullopt;
  return std::string(st.text(0));
}

std::expected<void, Error> Db::note_host(std::string_view host_id, const std::optional<std::string>& name,
                                         bool logs_off, const std::optional<std::string>& hub) {
  // On a known host, a NULL name or hub keeps the stored one, while logs_off is overwritten each
  // time. The spool, the cursor and the pull time are not in the update, so noting a host cannot
  // make its lines be offered again or skipped.
  auto st = TRY(conn_.cached(
      "INSERT INTO hosts (host_id, spool_id, last_seq, last_pull_ms, name, logs_off, hub) "
      "VALUES (?1, '', 0, NULL, ?2, ?3, ?4) ON CONFLICT (host_id) DO UPDATE SET "
      "name = coalesce(excluded.name, name), logs_off = excluded.logs_off, hub = coalesce(excluded.hub, hub)"));
  TRY(st.bind(1, host_id).bind(2, name).bind(3, int64_t{logs_off ? 1 : 0}).bind(4, hub).run());
  return {};
}

std::expected<Ingested, Error> Db::ingest_deferred(std::string_view host_id, std::string_view spool_id,
                                                   std::span<const Line> lines, int64_t pull_ms, uint64_t through) {
  std::vector<Period> enabled = TRY(periods());
  int64_t rolled_up_through = TRY(meta_i64("rolled_up_through"));
  std::optional<HostCursor> cursor = TRY(host_cursor(host_id));
  // A host whose spool was replaced starts again from its first line; what
  // was stored from the old spool is known by its keys.
  uint64_t start = cursor && cursor->spool_id == spool_id ? cursor->last_seq : 0;
  uint64_t next_seq = start;

  Ingested counts;
  internal::Marks marks;
  // Calls are stored together after the walk, as they came: they meet
  // nothing else the walk stores.
  std::vector<const facts::Call*> calls;
  std::vector<const Line*> call_lines;
  // Facts, marks, counters and the cursor share this transaction. A TRY that returns early leaves
  // none of them behind, so the same batch can be offered again.
  auto tx = TRY(sqlite::Transaction::begin(conn_));
  for (const Line& line : lines) {
    if (line.seq <= start) {
      ++counts.known;
      continue;
    }
    // Lines skipped below move the cursor too: they are not offered again.
    next_seq = std::max(next_seq, line.seq);
    bool changed = false;
    if (std::holds_alternative<facts::Gap>(line.fact)) {
      // A gap tells what went missing: stored whatever its time.
      changed = TRY(insert_fact(conn_, host_id, line.fact));
    } else {
      // A fact without a value in at_ms() is judged by order_ms().
      int64_t at = line.fact.at_ms().value_or(line.fact.order_ms());
      if (!any_covers(enabled, at)) {
        ++counts.outside;
        continue;
      }
      if (const auto* call = std::get_if<facts::Call>(&line.fact)) {
        // The horizon itself still counts as open: with 2000 rolled up through, a call at 2000
        // goes on to be stored and one at 1999 is late.
        if (call->at_ms < rolled_up_through) {
          ++counts.late;
          continue;
        }
        // Both vectors grow together, so index i names the same call here, in call_lines and in
        // stored.each below. They point into the caller's lines.
        calls.push_back(call);
        call_lines.push_back(&line);
        continue;
      }
      changed = TRY(insert_fact(conn_, host_id, line.fact));
    }
    if (!changed) {
      ++counts.known;
      continue;
    }
    internal::add_marks(marks, line.fact);
    ++counts.stored;
  }
  const StoredCalls stored = TRY(upsert_calls(conn_, host_id, calls, day_of_));
  bool any_added = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    // The keys of added calls are covered by the one kCallsAbove mark set below, so only their
    // other marks are added here. A changed call gets its full marks.
    switch (stored.each[i]) {
      case CallStored::Unchanged:
        ++counts.known;
        continue;
      case CallStored::Added:
        internal::add_marks_beside_key(marks, *calls[i]);
        any_added = true;
        break;
      case CallStored::Changed:
        internal::add_marks(marks, call_lines[i]->fact);
        break;
    }
    ++counts.stored;
  }
  const std::string ids_above = fmt::format("{}", stored.ids_above);
  if (any_added) marks.emplace(internal::kCallsAbove, ids_above);
  TRY(internal::mark_all(conn_, marks));
  next_seq = std::max(next_seq, through);
  if (counts.stored > 0) TRY(set_meta("derived_dirty", "1"));
  if (counts.late > 0) {
    int64_t before = TRY(meta_i64("late_calls"));
    int64_t sum = 0;
    // A count that cannot grow further stays at its largest.
    if (__builtin_add_overflow(before, internal::clamp_count(counts.late), &sum)) sum = INT64_MAX;
    TRY(set_meta("late_calls", fmt::format("{}", sum)));
  }
  {
    // Written for an empty batch too, so the pull time moves on.
    auto st = TRY(
        conn_.cached("INSERT INTO hosts (host_id, spool_id, last_seq, last_pull_ms) VALUES (?1, ?2, ?3, ?4) "
                     "ON CONFLICT (host_id) DO UPDATE SET spool_id = excluded.spool_id, last_seq = excluded.last_seq, "
                     "last_pull_ms = excluded.last_pull_ms"));
    TRY(st.bind(1, host_id).bind(2, spool_id).bind(3, internal::clamp_count(next_seq)).bind(4, pull_ms).run());
  }
  TRY(tx.commit());
  // Dropped only after the commit: until then the cache still matches what is stored.
  if (counts.stored > 0) drop_cache();
  return counts;
}

// Stores the gap alone, without moving the host's cursor or setting derived_dirty. Returns false
// when the gap was stored before.
std::expected<bool, Error> Db::record_gap(std::string_view host_id, const facts::Gap& gap) {
  auto tx = TRY(sqlite::Transaction::begin(conn_));
  bool added = TRY(insert_fact(conn_, host_id, facts::Fact(gap)));
  TRY(tx.commit());
  return added;
}

}  // namespace usage_db
