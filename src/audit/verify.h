#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Reading an audit log's text as a whole.
namespace audit {

// Where the chain breaks. `message` reads e.g. "record 12 has the wrong
// hash", "record 9 does not follow record 7", "record 3 does not start the
// log" or "line 4 is not a record"; `line` is the 1-based line.
struct Broken {
  uint64_t line = 0;
  std::string message;
  friend bool operator==(const Broken&, const Broken&) = default;
};

// Checks the whole chain: every non-empty line must be a record whose seq is
// one more than the previous record's (the first being 1 with a zero
// `prev`), whose `prev` is the previous record's hash, and whose hash is
// right. A last line without "\n" is being written and is left out. Gives
// the number of records.
std::expected<uint64_t, Broken> verify(std::string_view text);

// The seq of the last line that reads as an object with a non-negative
// integer "seq"; 0 when there is none.
uint64_t last_seq(std::string_view text);

}  // namespace audit
