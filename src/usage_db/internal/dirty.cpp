/*
 * Turns facts into (kind, value) marks, writes them to the `dirty` table, and gives the SQL
 * condition that finds the calls those marks name. A fact's marks are first gathered in a sorted
 * set, so repeats fall away before any statement runs, and the set is then written in blocks with
 * a single-row insert for the remainder. No transaction is opened here: when a write fails, marks
 * already written stay unless the caller holds one. Marks of kind "adj" are stored like the rest
 * but select nothing in the condition.
 */
#include "usage_db/internal/dirty.h"

#include <fmt/format.h>

#include <string>
#include <type_traits>

#include "platform/errors/try.h"

namespace usage_db::internal {

namespace facts = usage_stats::facts;

std::expected<void, Error> mark(sqlite::Connection& conn, std::string_view kind, std::string_view value) {
  auto st = TRY(conn.cached("INSERT OR IGNORE INTO dirty (kind, value) VALUES (?, ?)"));
  TRY(st.bind(1, kind).bind(2, value).run());
  return {};
}

void add_marks_beside_key(Marks& marks, const facts::Call& call) {
  // Claude Code's own run totals are checked against its calls.
  if (call.agent == usage::Agent::ClaudeCode) marks.emplace("adj", call.session);
}

void add_marks(Marks& marks, const facts::Fact& fact) {
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, facts::Call>) {
          marks.emplace("call", f.key);
          add_marks_beside_key(marks, f);
        } else if constexpr (std::is_same_v<T, facts::VendorTotal>) {
          marks.emplace("adj", f.session);
        } else if constexpr (std::is_same_v<T, facts::Binding>) {
          marks.emplace("session", f.session);
          marks.emplace("peer", f.peer_id);
        } else if constexpr (std::is_same_v<T, facts::Peer> || std::is_same_v<T, facts::PeerClosed> ||
                             std::is_same_v<T, facts::Prompt> || std::is_same_v<T, facts::Turn>) {
          marks.emplace("peer", f.peer_id);
        } else if constexpr (std::is_same_v<T, facts::TaskEvent>) {
          // Both ends of a task event are marked; when they are the same peer the set keeps one.
          marks.emplace("peer", f.recipient);
          marks.emplace("peer", f.sender);
        }
        // Compactions, uncounted tokens and gaps change no attribution.
      },
      static_cast<const facts::FactVariant&>(fact));
}

const std::string& marked_calls() {
  // With no `calls_above` mark, min() gives NULL and the range matches no call. With several, the
  // lowest wins: marks 40 and 90 select ids from 41 up. The upper end is the largest id SQLite can
  // hold, so it leaves no call out.
  static const std::string condition = fmt::format(
      "(key IN (SELECT value FROM dirty WHERE kind = 'call') "
      "OR (id > (SELECT min(CAST(value AS INTEGER)) FROM dirty WHERE kind = '{}') AND id <= 9223372036854775807) "
      "OR session IN (SELECT value FROM dirty WHERE kind = 'session') "
      "OR peer_id IN (SELECT value FROM dirty WHERE kind = 'peer') "
      "OR task_key IN (SELECT value FROM dirty WHERE kind = 'task'))",
      kCallsAbove);
  return condition;
}

std::expected<void, Error> mark_all(sqlite::Connection& conn, const Marks& marks) {
  // Many marks a statement: a batch of calls sets one or two each, and a
  // statement run per mark cost more than the mark's own write.
  constexpr size_t kPerStatement = 64;
  // One pair and 63 more make 64 rows, so the text has 128 parameters.
  static const std::string kMany = [] {
    std::string sql = "INSERT OR IGNORE INTO dirty (kind, value) VALUES (?, ?)";
    for (size_t i = 1; i < kPerStatement; ++i) sql += ", (?, ?)";
    return sql;
  }();
  auto it = marks.begin();
  // 150 marks run as two blocks of 64, then 22 single inserts below. The iterator moves on inside
  // the block, so the last loop starts where the blocks ended.
  for (size_t left = marks.size(); left >= kPerStatement; left -= kPerStatement) {
    auto st = TRY(conn.cached(kMany));
    for (int i = 0; i < static_cast<int>(kPerStatement); ++i, ++it)
      st.bind_view(2 * i + 1, it->first).bind_view(2 * i + 2, it->second);
    TRY(st.run());
  }
  for (; it != marks.end(); ++it) TRY(mark(conn, it->first, it->second));
  return {};
}

std::expected<void, Error> mark_fact(sqlite::Connection& conn, const facts::Fact& fact) {
  // The set only views the fact's texts, so it must not outlive this call.
  Marks marks;
  add_marks(marks, fact);
  return mark_all(conn, marks);
}

}  // namespace usage_db::internal
