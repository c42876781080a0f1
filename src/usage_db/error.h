#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json/error.h"
#include "usage_db/sqlite/error.h"

// How every operation of the statistics store fails.
//
//   if (auto* newer = std::get_if<Error::NewerSchema>(&error.what)) ...;
//   log(error.text());   // "usage statistics database: no such table: calls"
//
// TRY (platform/errors/try.h) turns SQLite and JSON errors into it.
namespace usage_db {

struct Error {
  struct Database {
    sqlite::Error cause;
  };
  struct Json {
    json::Error cause;
  };
  // The file was written by a later build; it is left as it is.
  struct NewerSchema {
    int64_t found = 0;
  };

  std::variant<Database, Json, NewerSchema> what;

  // "usage statistics database: <SQLite's or the JSON reader's text>", or
  // "the usage statistics were written by a newer Korvale (schema 5); this
  // one reads up to 4".
  std::string text() const;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(what);
  }
};

inline Error to_error(std::type_identity<Error>, sqlite::Error e) { return Error{Error::Database{std::move(e)}}; }
inline Error to_error(std::type_identity<Error>, json::Error e) { return Error{Error::Json{std::move(e)}}; }

}  // namespace usage_db
