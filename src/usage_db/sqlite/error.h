#pragma once

#include <string>

// What SQLite said when a call failed: its result code and its own message.
namespace usage_db::sqlite {

struct Error {
  int code = 0;         // the (extended) SQLite result code
  std::string message;  // SQLite's own text, e.g. "no such table: calls"

  const std::string& text() const { return message; }
};

}  // namespace usage_db::sqlite
