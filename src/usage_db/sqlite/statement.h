#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "usage_db/sqlite/error.h"

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement: bind by 1-based index, step, read the columns of
// the current row by 0-based index.
//
//   auto st = TRY(conn.cached("SELECT value FROM meta WHERE key = ?"));
//   st.bind(1, "schema_version");
//   if (TRY(st.step())) use(st.text(0));
//
// A statement from the connection's cache goes back to it reset, with its
// bindings cleared, when this handle ends; a one-off statement is
// finalised. Either way the handle must end before its connection does.
namespace usage_db::sqlite {

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  // The text without a copy: it must stay as it is until the statement is
  // reset or the handle ends.
  Statement& bind_view(int index, std::string_view value);
  Statement& bind_null(int index);
  // A present value, or NULL.
  Statement& bind(int index, const std::optional<int64_t>& value);
  Statement& bind(int index, const std::optional<std::string>& value);

  // True with a row to read, false when the statement has run to its end.
  // A failed bind shows here, as the step's error.
  std::expected<bool, Error> step();
  // Steps to the end, for statements that return no rows.
  std::expected<void, Error> run();
  // Back to before the first step, bindings kept.
  void reset();

  // SQLite's own storage class of a column's value in the current row.
  enum class Type {
    Integer,
    Real,
    Text,
    Blob,
    Null
  };

  int column_count() const;
  Type type(int column) const;
  // The column's name as the statement gives it ("cost_usd", "sum(input)").
  std::string_view name(int column) const;
  bool is_null(int column) const;
  // The stored type of the value, without SQLite's conversions.
  bool is_integer(int column) const;
  bool is_text(int column) const;
  int64_t int64(int column) const;
  double real(int column) const;
  // Valid until the next step or reset.
  std::string_view text(int column) const;
  std::optional<int64_t> opt_int64(int column) const;
  std::optional<double> opt_real(int column) const;
  std::optional<std::string> opt_text(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool* in_use_;  // the cache's flag for this statement; null when one-off
  int bind_error_ = 0;
};

}  // namespace usage_db::sqlite
