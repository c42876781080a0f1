#include "usage_db/internal/indexes.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/errors/try.h"

namespace usage_db::internal {

namespace {

struct Narrowed {
  std::string_view name;
  std::string_view sql;  // as SQLite keeps it
};

constexpr std::array<Narrowed, 5> kNarrowed = {{
    // The report lists the tasks of its range by start, and those never
    // taken up by when they were sent: read in that order rather than
    // sorted every time.
    {"tasks_started", "CREATE INDEX tasks_started ON tasks (started_ms, task_key) WHERE started_ms IS NOT NULL"},
    {"tasks_unstarted", "CREATE INDEX tasks_unstarted ON tasks (created_ms, task_key) WHERE started_ms IS NULL"},
    {"calls_project", "CREATE INDEX calls_project ON calls (project_id, at_ms) WHERE project_id IS NOT NULL"},
    {"calls_task", "CREATE INDEX calls_task ON calls (task_key) WHERE task_key IS NOT NULL"},
    {"calls_peer", "CREATE INDEX calls_peer ON calls (peer_id, at_ms) WHERE peer_id IS NOT NULL"},
}};

}  // namespace

std::expected<void, Error> keep_indexes(sqlite::Connection& conn) {
  auto tx = TRY(sqlite::Transaction::begin(conn));
  for (const Narrowed& index : kNarrowed) {
    {
      // Ended before the schema changes, which it would otherwise lock.
      auto st = TRY(conn.prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?"));
      st.bind(1, index.name);
      if (TRY(st.step()) && st.text(0) == index.sql) continue;
    }
    TRY(conn.exec("DROP INDEX IF EXISTS " + std::string(index.name)));
    TRY(conn.exec(index.sql));
  }
  TRY(tx.commit());
  return {};
}

}  // namespace usage_db::internal
