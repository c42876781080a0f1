#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The chain checked one line at a time, as verify() checks a whole text:
// the first break found stays the answer for every line after it, since
// nothing after a break can be told whole.
class ChainWalk {
 public:
  // Takes the next line (without its "\n"); an empty line is passed over.
  // The break, once there is one.
  const std::optional<Broken>& take(std::string_view line);
  const std::optional<Broken>& broken() const { return broken_; }
  // The records read before any break.
  uint64_t records() const { return records_; }

 private:
  uint64_t line_number_ = 0;
  uint64_t records_ = 0;
  uint64_t last_ = 0;
  std::string last_hash_;
  std::optional<Broken> broken_;
};

// A record of a log's text with the chain checked up to it.
struct CheckedRecord {
  uint64_t seq = 0;
  std::string_view line;    // as written, without "\n"
  std::string chain_break;  // the first break at or before it; empty: whole so far
};

// Every whole line of `text` that reads as a record, in order; a line that
// does not breaks the chain of those after it.
std::vector<CheckedRecord> checked_records(std::string_view text);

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
