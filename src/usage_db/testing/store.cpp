/*
 * Opens a statistics store in a temporary folder, reads its tables back as text and builds facts
 * to feed into it. Query results become strings joined by "|", which lets a test compare whole
 * result sets with one literal. Database errors are thrown as std::runtime_error rather than
 * returned, and the fact makers fill in fixed values so tests name just what matters to them.
 */
#include "usage_db/testing/store.h"

#include <ctime>

#include <fmt/format.h>

#include <stdexcept>

#include "usage_db/internal/dirty.h"
#include "usage_db/internal/stored_call.h"

namespace usage_db::testing {

namespace facts = usage_stats::facts;

// Whole seconds are enough for a date; the result depends on the time zone of the process, unlike
// `test_day`.
std::string local_day(int64_t ms) {
  const std::time_t at = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&at, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return std::string(text);
}

// Integer division makes 86'399'999 ms still "day-0" and 86'400'000 ms "day-1".
std::string test_day(int64_t ms) { return fmt::format("day-{}", ms / 86'400'000); }

Rows query(sqlite::Connection& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) throw std::runtime_error(st.error().text());
  Rows out;
  for (;;) {
    // A step has three outcomes: an error, false at the end of the rows, or true with a row to
    // read.
    auto row = st->step();
    if (!row) throw std::runtime_error(row.error().text());
    if (!*row) break;
    std::string line;
    int columns = st->column_count();
    for (int i = 0; i < columns; ++i) {
      if (i > 0) line += "|";
      // NULL is tested before the text is read, so it stays distinct from an empty string, which
      // adds nothing between the bars.
      line += st->is_null(i) ? std::string("NULL") : std::string(st->text(i));
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::string scalar(sqlite::Connection& conn, std::string_view sql) {
  Rows rows = query(conn, sql);
  if (rows.empty()) return "NONE";
  // With a single column there is no bar, find gives npos and the whole row is returned. A first
  // value that itself contains "|" would be cut there.
  return rows.front().substr(0, rows.front().find('|'));
}

Rows marks(sqlite::Connection& conn) {
  // The mark of kind `kCallsAbove` holds a call id, and calls with a greater id are listed in its
  // place. With several such marks the smallest id counts; with none, min gives NULL, the
  // comparison is not true and no call is added. UNION also merges a call named by both halves.
  return query(conn, fmt::format("SELECT kind, value FROM dirty WHERE kind <> '{0}' UNION "
                                 "SELECT 'call', key FROM calls WHERE id > "
                                 "(SELECT min(CAST(value AS INTEGER)) FROM dirty WHERE kind = '{0}') ORDER BY 1, 2",
                                 internal::kCallsAbove));
}

namespace {
Db open_store(const std::filesystem::path& path) {
  auto db = Db::open(path, test_day);
  if (!db) throw std::runtime_error(db.error().text());
  return std::move(*db);
}
}  // namespace

// The members are initialised in declaration order, folder, path, database, each needing the one
// before. Destruction runs backwards, so the database goes before its folder.
TempStore::TempStore() : path(dir / "stats.sqlite"), db(open_store(path)) {}

std::expected<facts::Call, json::Error> TempStore::stored_call(std::string_view key) {
  auto st = db.connection().prepare(fmt::format("SELECT {} FROM calls WHERE key = ?", internal::kStoredCallColumns));
  if (!st) throw std::runtime_error(st.error().text());
  st->bind(1, key);
  auto row = st->step();
  if (!row) throw std::runtime_error(row.error().text());
  // A missing key is a mistake in the test and throws; a stored call that cannot be read comes
  // back as the json error, so tests can examine it.
  if (!*row) throw std::runtime_error("no stored call " + std::string(key));
  return internal::read_stored_call(*st, 0);
}

facts::Call call(std::string key, int64_t at_ms, uint64_t output, usage::Agent agent, std::string session) {
  facts::Call c;
  c.key = std::move(key);
  c.agent = agent;
  c.session = std::move(session);
  c.model = "claude-sonnet-4-5";
  c.at_ms = at_ms;
  c.counts.input = 100;
  c.counts.output = output;
  return c;
}

facts::VendorTotal vendor_total(std::string key, int64_t at_ms, std::string session) {
  facts::VendorTotal v;
  v.key = std::move(key);
  v.agent = usage::Agent::ClaudeCode;
  v.session = std::move(session);
  v.run_start_ms = 0;
  v.at_ms = at_ms;
  return v;
}

facts::Binding binding(std::string peer, std::string session, int64_t at_ms) {
  facts::Binding b;
  b.peer_id = std::move(peer);
  b.agent = usage::Agent::ClaudeCode;
  b.session = std::move(session);
  b.at_ms = at_ms;
  return b;
}

facts::Peer peer(std::string peer_id, int64_t at_ms) {
  facts::Peer p;
  p.peer_id = std::move(peer_id);
  p.at_ms = at_ms;
  p.preset = "claude_code";
  return p;
}

facts::Turn turn(std::string peer_id, int64_t start_ms, int64_t end_ms) {
  // Filled by position, so the order must follow the fields of facts::Turn.
  return facts::Turn{std::move(peer_id), start_ms, end_ms, facts::TurnEnd::Done};
}

facts::TaskEvent task_event(std::string task_id, std::string sender, std::string recipient, int64_t at_ms) {
  facts::TaskEvent t;
  t.host = "h";
  t.layer_key = "w:c@base";
  t.task_id = std::move(task_id);
  t.at_ms = at_ms;
  t.sender = std::move(sender);
  t.recipient = std::move(recipient);
  return t;
}

facts::Gap gap(std::string host, uint64_t seq_from, uint64_t seq_to, int64_t from_ms) {
  facts::Gap g;
  g.host = std::move(host);
  g.from_ms = from_ms;
  g.to_ms = from_ms + 10;
  g.seq_from = seq_from;
  g.seq_to = seq_to;
  g.reason = facts::GapReason::SpoolFull;
  return g;
}

std::vector<Line> lines(std::vector<facts::Fact> facts, uint64_t first) {
  std::vector<Line> out;
  for (auto& f : facts) out.push_back(Line{first++, std::move(f)});
  return out;
}

}  // namespace usage_db::testing
