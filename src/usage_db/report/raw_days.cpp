#include "usage_db/report/raw_days.h"

#include <sqlite3.h>

#include <cstring>

#include "platform/errors/try.h"

namespace usage_db::report {

namespace {

// Days whose calls were updated or deleted, with the span of the changed
// calls, and tasks whose rows were written. Inserted calls go through the
// update hook instead, which costs the ingest nothing measurable; a trigger
// per inserted row would.
constexpr std::string_view kWatch = R"sql(
CREATE TEMP TABLE IF NOT EXISTS changed_days (
  day TEXT PRIMARY KEY,
  first_ms INTEGER NOT NULL,
  last_ms INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TEMP TABLE IF NOT EXISTS changed_tasks (task_key TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TEMP TRIGGER IF NOT EXISTS calls_updated AFTER UPDATE ON main.calls BEGIN
  INSERT INTO changed_days VALUES (old.day, old.at_ms, old.at_ms) ON CONFLICT (day) DO UPDATE SET
    first_ms = min(first_ms, excluded.first_ms), last_ms = max(last_ms, excluded.last_ms);
  INSERT INTO changed_days VALUES (new.day, new.at_ms, new.at_ms) ON CONFLICT (day) DO UPDATE SET
    first_ms = min(first_ms, excluded.first_ms), last_ms = max(last_ms, excluded.last_ms);
END;
CREATE TEMP TRIGGER IF NOT EXISTS calls_deleted AFTER DELETE ON main.calls BEGIN
  INSERT INTO changed_days VALUES (old.day, old.at_ms, old.at_ms) ON CONFLICT (day) DO UPDATE SET
    first_ms = min(first_ms, excluded.first_ms), last_ms = max(last_ms, excluded.last_ms);
END;
CREATE TEMP TRIGGER IF NOT EXISTS tasks_inserted AFTER INSERT ON main.tasks BEGIN
  INSERT OR IGNORE INTO changed_tasks VALUES (new.task_key);
END;
CREATE TEMP TRIGGER IF NOT EXISTS tasks_updated AFTER UPDATE ON main.tasks BEGIN
  INSERT OR IGNORE INTO changed_tasks VALUES (old.task_key);
  INSERT OR IGNORE INTO changed_tasks VALUES (new.task_key);
END;
CREATE TEMP TRIGGER IF NOT EXISTS tasks_deleted AFTER DELETE ON main.tasks BEGIN
  INSERT OR IGNORE INTO changed_tasks VALUES (old.task_key);
END;
)sql";

// Beyond this many inserted calls since the last report, looking each up
// costs more than reading the days again.
constexpr size_t kMostLookups = 100'000;

}  // namespace

std::expected<void, Error> RawDays::watch(sqlite::Connection& conn) {
  TRY(conn.exec(kWatch));
  sqlite3_update_hook(conn.handle(), &RawDays::on_change, this);
  return {};
}

void RawDays::on_change(void* self, int op, const char* db, const char* table, sqlite3_int64 rowid) {
  if (op != SQLITE_INSERT || std::strcmp(db, "main") != 0 || std::strcmp(table, "calls") != 0) return;
  auto* days = static_cast<RawDays*>(self);
  // Nothing kept yet, nothing to forget.
  if (days->lost_track_ || days->views_.empty()) return;
  if (days->inserted_.size() >= kMostLookups) {
    days->lost_track_ = true;
    days->inserted_.clear();
    return;
  }
  days->inserted_.push_back(rowid);
}

void RawDays::forget(const std::string& day, int64_t first_ms, int64_t last_ms) {
  for (auto& [project, days] : views_) {
    days.erase(day);
    // A day kept whole holds every call between its first and last: one of
    // another day among them (a day function that changed) ends it too.
    std::erase_if(days,
                  [&](const auto& kept) { return kept.second.first_ms <= last_ms && first_ms <= kept.second.last_ms; });
  }
}

std::expected<void, Error> RawDays::catch_up(sqlite::Connection& conn) {
  auto done = read_changes(conn);
  // Changes that could not be read are changes not known: nothing kept holds.
  if (!done) views_.clear();
  return done;
}

std::expected<void, Error> RawDays::read_changes(sqlite::Connection& conn) {
  {
    // Moves when another connection committed to the file: its changes
    // were seen by no hook or trigger of this one.
    auto st = TRY(conn.cached("PRAGMA data_version"));
    if (TRY(st.step())) {
      const int64_t version = st.int64(0);
      if (version != file_version_) views_.clear();
      file_version_ = version;
    }
  }
  if (lost_track_) {
    views_.clear();
    lost_track_ = false;
  }
  std::vector<int64_t> inserted = std::move(inserted_);
  inserted_.clear();
  if (!views_.empty()) {
    // A row id may be gone again (rolled back or deleted): its deletion, if
    // any, was seen by the trigger.
    for (int64_t id : inserted) {
      auto st = TRY(conn.cached("SELECT day, at_ms FROM calls WHERE id = ?"));
      st.bind(1, id);
      if (TRY(st.step())) forget(std::string(st.text(0)), st.int64(1), st.int64(1));
    }
    {
      auto st = TRY(conn.cached("SELECT day, first_ms, last_ms FROM temp.changed_days"));
      while (TRY(st.step())) forget(std::string(st.text(0)), st.int64(1), st.int64(2));
    }
    {
      // A task's row decides the outcome word of its calls.
      auto st =
          TRY(conn.cached("SELECT day, min(at_ms), max(at_ms) FROM calls WHERE task_key IN (SELECT task_key FROM "
                          "temp.changed_tasks) GROUP BY day"));
      while (TRY(st.step())) forget(std::string(st.text(0)), st.int64(1), st.int64(2));
    }
  }
  TRY(conn.exec("DELETE FROM temp.changed_days; DELETE FROM temp.changed_tasks"));
  return {};
}

const DayFold* RawDays::find(const std::optional<std::string>& project, const std::string& day) const {
  auto view = views_.find(project);
  if (view == views_.end()) return nullptr;
  auto it = view->second.find(day);
  return it == view->second.end() ? nullptr : &it->second;
}

void RawDays::keep(const std::optional<std::string>& project, const std::string& day, DayFold fold) {
  views_[project].insert_or_assign(day, std::move(fold));
}

}  // namespace usage_db::report
