#include "usage_db/sqlite/connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <utility>

namespace usage_db::sqlite {

struct Connection::CacheEntry {
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

Connection::Connection(sqlite3* db) : db_(db) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry->stmt);
  cache_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::expected<Connection, Error> Connection::open(const std::filesystem::path& path) {
  // Memory statistics take a process-wide mutex on every allocation; the
  // store never reads them. Only possible before SQLite's first use, so a
  // later refusal is harmless.
  static std::once_flag quiet_allocator;
  std::call_once(quiet_allocator, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(Error{SQLITE_CANTOPEN, ec.message()});
  // SQLite makes a new file readable by everyone (less the umask) and gives
  // its -wal and -shm files the database's own mode: a file made here first,
  // private and empty (an empty file is a new database), keeps all three to
  // their owner from the start. Where it cannot be made, SQLite's own open
  // says why.
  if (const int fd = ::open(absolute.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) {
    ::close(fd);
  }
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI, and an absolute path never starts with "file:", so
  // no build option can turn the name into a URI with parameters.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(absolute.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error{rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  return Connection(db);
}

Error Connection::last_error() const { return Error{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}; }

std::expected<void, Error> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error{sqlite3_extended_errcode(db_), message != nullptr ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

std::expected<Statement, Error> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    Error error = last_error();
    sqlite3_finalize(stmt);
    return std::unexpected(std::move(error));
  }
  return Statement(db_, stmt, nullptr);
}

std::expected<Statement, Error> Connection::cached(std::string_view sql) {
  auto found = cache_.find(sql);
  if (found == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) {
      Error error = last_error();
      sqlite3_finalize(stmt);
      return std::unexpected(std::move(error));
    }
    auto entry = std::make_unique<CacheEntry>();
    entry->stmt = stmt;
    found = cache_.emplace(std::string(sql), std::move(entry)).first;
  }
  CacheEntry& entry = *found->second;
  if (entry.in_use) return prepare(sql);
  entry.in_use = true;
  return Statement(db_, entry.stmt, &entry.in_use);
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::expected<Transaction, Error> Transaction::begin(Connection& conn) {
  if (auto begun = conn.exec("BEGIN DEFERRED"); !begun) return std::unexpected(std::move(begun.error()));
  return Transaction(&conn);
}

Transaction::Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}

Transaction::~Transaction() {
  if (conn_ != nullptr && conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

std::expected<void, Error> Transaction::commit() {
  Connection* conn = std::exchange(conn_, nullptr);
  auto done = conn->exec("COMMIT");
  if (!done && conn->in_transaction()) (void)conn->exec("ROLLBACK");
  return done;
}

}  // namespace usage_db::sqlite
