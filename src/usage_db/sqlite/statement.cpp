/*
 * Wraps a prepared SQLite statement from binding through stepping to reading columns, and gives it
 * back or finalises it when the handle ends. Bind calls can be chained because a failure is stored
 * in the handle and comes out of the next step. The in-use flag is shared with the connection's
 * cache: while it is set, the cache gives out a one-off statement for the same text.
 */
#include "usage_db/sqlite/statement.h"

#include <sqlite3.h>

#include <utility>

namespace usage_db::sqlite {

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use) : db_(db), stmt_(stmt), in_use_(in_use) {}

// The moved-from handle keeps neither statement nor flag, so its destructor does nothing and the
// statement is given back once, by the new owner. A stored bind error moves along.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      in_use_(std::exchange(other.in_use_, nullptr)),
      bind_error_(other.bind_error_) {}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (in_use_ != nullptr) {
    sqlite3_reset(stmt_);
    // A reset keeps the bindings, so without this the next user of the cached text would inherit
    // them, including pointers from bind_view.
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

namespace {
// The first failing bind is kept and reported by the next step, so that a
// chain of binds needs no checks of its own.
void keep_first(int& kept, int rc) {
  // Later failures do not replace the first, and reset() does not clear it.
  if (kept == SQLITE_OK && rc != SQLITE_OK) kept = rc;
}
}  // namespace

Statement& Statement::bind(int index, int64_t value) {
  keep_first(bind_error_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  keep_first(bind_error_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT: SQLite copies the bytes, so the caller's text may go.
  keep_first(bind_error_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

// SQLITE_STATIC makes SQLite keep the caller's pointer instead of copying the bytes.
Statement& Statement::bind_view(int index, std::string_view value) {
  keep_first(bind_error_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_null(int index) {
  keep_first(bind_error_, sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

std::expected<bool, Error> Statement::step() {
  if (bind_error_ != SQLITE_OK) {
    // The text is derived from the code, since the connection's own message may by now belong to a
    // later call.
    return std::unexpected(Error{bind_error_, sqlite3_errstr(bind_error_)});
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Read before the reset below, because another SQLite call may replace the connection's code and
  // message.
  Error error{sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)};
  // A failed step leaves the statement to be reset before its next use.
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

// Rows that do come are stepped over and dropped.
std::expected<void, Error> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

// The result is ignored: it would repeat the error of the last step, which step() has already
// returned.
void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// To be asked before a converting read such as text() on a number, after which SQLite leaves the
// reported type undefined.
Statement::Type Statement::type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return Type::Integer;
    case SQLITE_FLOAT:
      return Type::Real;
    case SQLITE_TEXT:
      return Type::Text;
    case SQLITE_BLOB:
      return Type::Blob;
    default:
      return Type::Null;
  }
}

std::string_view Statement::name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name == nullptr ? std::string_view() : std::string_view(name);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

bool Statement::is_integer(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER; }

bool Statement::is_text(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view Statement::text(int column) const {
  // The text is fetched before its length, because the fetch may convert the value and so change
  // the byte count.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (bytes == nullptr) return {};
  return {bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

// Tells NULL from a stored 0, which int64() alone would both give as 0.
std::optional<int64_t> Statement::opt_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

std::optional<double> Statement::opt_real(int column) const {
  if (is_null(column)) return std::nullopt;
  return real(column);
}

std::optional<std::string> Statement::opt_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return std::string(text(column));
}

}  // namespace usage_db::sqlite
