#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "usage_db/sqlite/error.h"
#include "usage_db/sqlite/statement.h"

struct sqlite3;

// A thin owner of one SQLite connection for one thread, with a cache of
// prepared statements keyed by their SQL text.
//
//   auto conn = TRY(Connection::open("/data/stats.sqlite"));
//   TRY(conn.exec("PRAGMA journal_mode = WAL"));
//   auto st = TRY(conn.cached("INSERT INTO t(a) VALUES(?)"));
//   TRY(st.bind(1, int64_t{7}).run());
//
// The SQL texts of the cache are fixed in the code that uses it, so it
// holds one statement for each and never evicts one. A cached statement
// asked for while a handle to it is still out (a nested use of the same
// text) comes as a one-off statement instead.
namespace usage_db::sqlite {

class Connection {
 public:
  // Opens the file for reading and writing, creating it when missing, for
  // use by one thread. The path is made absolute first and passed without
  // URI interpretation, so a name starting with "file:" is a plain file.
  static std::expected<Connection, Error> open(const std::filesystem::path& path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements separated by ";", rows discarded.
  std::expected<void, Error> exec(std::string_view sql);
  // A statement of the cache, prepared on its first use.
  std::expected<Statement, Error> cached(std::string_view sql);
  // A statement prepared for this use only.
  std::expected<Statement, Error> prepare(std::string_view sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t changes() const;
  bool in_transaction() const;

  sqlite3* handle() const { return db_; }

 private:
  struct CacheEntry;
  explicit Connection(sqlite3* db);
  Error last_error() const;
  void close();

  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<CacheEntry>, std::less<>> cache_;
};

// One transaction begun in deferred mode. Rolled back when the handle ends
// without a commit, and after a failed commit that leaves it open.
class Transaction {
 public:
  static std::expected<Transaction, Error> begin(Connection& conn);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  std::expected<void, Error> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;  // null once committed or rolled back
};

}  // namespace usage_db::sqlite
