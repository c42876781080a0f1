#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "platform/json/error.h"
#include "usage_db/error.h"
#include "usage_db/sqlite/error.h"

// USAGE_DB_TRY(expr): the value of a std::expected, or return its error from
// the enclosing function as a usage_db::Error (SQLite errors become
// Error::Database, JSON errors Error::Json).
//
//   auto st = USAGE_DB_TRY(conn.cached(sql));
//   USAGE_DB_TRY(st.bind(1, key).run());
namespace usage_db::internal {

inline Error as_error(sqlite::Error e) { return Error{Error::Database{std::move(e)}}; }
inline Error as_error(json::Error e) { return Error{Error::Json{std::move(e)}}; }
inline Error as_error(Error e) { return e; }

template <typename T, typename E>
T take(std::expected<T, E>&& result) {
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    return std::move(*result);
  }
}

}  // namespace usage_db::internal

// A GNU statement expression, so that the macro can both return and yield.
#define USAGE_DB_TRY(...)                                                                  \
  ({                                                                                       \
    auto usage_db_try_result = (__VA_ARGS__);                                              \
    if (!usage_db_try_result) {                                                            \
      return std::unexpected(::usage_db::internal::as_error(std::move(usage_db_try_result).error())); \
    }                                                                                      \
    ::usage_db::internal::take(std::move(usage_db_try_result));                            \
  })
