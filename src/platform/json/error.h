#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace json {

// 1-based line and column of the byte where reading stopped.
struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// Why a text did not read (or a value did not write). `message` is the bare
// reason ("missing field `id`"); text() adds the position when there is one,
// as "missing field `id` at line 1 column 12".
struct Error {
  std::string message;
  std::optional<Position> position;

  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace json
