#include "usage_db/db.h"

#include <fmt/format.h>

#include <utility>

#include "platform/errors/try.h"
#include "usage_db/internal/indexes.h"
#include "usage_db/internal/numbers.h"

namespace usage_db {

namespace {

std::expected<int64_t, Error> read_schema_version(sqlite::Connection& conn) {
  auto tables = TRY(conn.cached("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'"));
  if (!TRY(tables.step()) || tables.int64(0) == 0) return 0;
  // Prepared one-off: the meta table may not have existed when a cached
  // statement would have been made.
  auto row = TRY(conn.prepare("SELECT value FROM meta WHERE key = 'schema_version'"));
  if (!TRY(row.step())) return 0;
  return internal::parse_i64(row.text(0)).value_or(0);
}

Error newer_schema(int64_t found) { return Error{Error::NewerSchema{found}}; }

}  // namespace

Db::Db(sqlite::Connection conn, DayOf day_of)
    : raw_days_(std::make_unique<report::RawDays>()),
      conn_(std::move(conn)),
      day_of_(std::move(day_of)),
      prices_(usage_stats::prices::PriceTable::bundled()) {}

std::expected<Db, Error> Db::open(const std::filesystem::path& path, DayOf day_of) {
  auto conn = TRY(sqlite::Connection::open(path));
  return setup(std::move(conn), std::move(day_of), SCHEMA_VERSION);
}

std::expected<Db, Error> Db::setup(sqlite::Connection conn, DayOf day_of, int64_t target) {
  // A newer file is refused before the pragmas, which would otherwise turn
  // a file in another journal mode into WAL.
  int64_t found = TRY(read_schema_version(conn));
  if (found > target) return std::unexpected(newer_schema(found));
  // auto_vacuum first: it takes effect on a new file only before its first
  // table exists.
  TRY(conn.exec("PRAGMA auto_vacuum = INCREMENTAL"));
  TRY(conn.exec("PRAGMA journal_mode = WAL"));
  TRY(conn.exec("PRAGMA synchronous = FULL"));
  TRY(conn.exec("PRAGMA foreign_keys = ON"));
  // Reads go through a map of the file rather than a copy into SQLite's
  // small page cache: a report over a year reads every raw call, and
  // copying their pages each time took half its time.
  TRY(conn.exec("PRAGMA mmap_size = 536870912"));
  Db db(std::move(conn), std::move(day_of));
  TRY(db.migrate(target));
  TRY(internal::keep_indexes(db.conn_));
  TRY(db.raw_days_->watch(db.conn_));
  TRY(db.derive());
  return db;
}

std::expected<int64_t, Error> Db::schema_version() { return read_schema_version(conn_); }

std::expected<void, Error> Db::migrate(int64_t target) {
  int64_t found = TRY(schema_version());
  if (found > target) return std::unexpected(newer_schema(found));
  auto tx = TRY(sqlite::Transaction::begin(conn_));
  for (int64_t step = found + 1; step <= target && step <= SCHEMA_VERSION; ++step) {
    TRY(conn_.exec(MIGRATIONS[static_cast<size_t>(step - 1)]));
  }
  TRY(set_meta("schema_version", fmt::format("{}", target)));
  // Derived by older rules: every stored call and task row is derived anew
  // from the facts kept, which are all still there. The format is the
  // same, so an older build still opens the file. A new file has nothing
  // to derive.
  if (TRY(meta_i64("attribution_rules")) < kAttributionRules) {
    if (found > 0) TRY(conn_.exec("INSERT OR IGNORE INTO dirty (kind, value) VALUES ('all', '')"));
    TRY(set_meta("attribution_rules", fmt::format("{}", kAttributionRules)));
  }
  TRY(tx.commit());
  return {};
}

std::expected<std::optional<std::string>, Error> Db::meta(std::string_view key) {
  auto st = TRY(conn_.cached("SELECT value FROM meta WHERE key = ?"));
  st.bind(1, key);
  if (!TRY(st.step())) return std::nullopt;
  return std::string(st.text(0));
}

std::expected<void, Error> Db::set_meta(std::string_view key, std::string_view value) {
  auto st = TRY(conn_.cached(
      "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value"));
  TRY(st.bind(1, key).bind(2, value).run());
  return {};
}

std::expected<int64_t, Error> Db::meta_i64(std::string_view key) {
  auto value = TRY(meta(key));
  if (!value) return 0;
  return internal::parse_i64(*value).value_or(0);
}

}  // namespace usage_db
