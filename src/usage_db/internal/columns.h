#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "usage_db/error.h"
#include "usage_db/sqlite/statement.h"

// Reads the columns of one result row in order, each as the type of the
// record field it fills, and keeps the first column that cannot be read as
// that type (a NULL where a value is required, a text or blob where a
// number is). Later reads after a failure give defaults; the caller asks
// `failure()` once at the end.
//
//   internal::Columns c(st);
//   row.key = c.text();
//   row.input = c.count();
//   if (auto e = c.failure()) return std::unexpected(*e);
namespace usage_db::internal {

class Columns {
 public:
  explicit Columns(const sqlite::Statement& st) : st_(st) {}

  std::string text();
  std::optional<std::string> opt_text();
  // A count: a negative stored value reads as 0.
  uint64_t count();
  std::optional<uint64_t> opt_count();
  int64_t integer();
  std::optional<int64_t> opt_integer();
  double real();
  std::optional<double> opt_real();
  // Not 0.
  bool flag();

  std::optional<Error> failure() const { return failure_; }

 private:
  // The next column, or nothing when it is NULL; a value of the wrong
  // storage class is recorded as the failure.
  std::optional<int> next(bool numeric, bool required, std::string_view wanted);

  const sqlite::Statement& st_;
  int column_ = 0;
  std::optional<Error> failure_;
};

}  // namespace usage_db::internal
