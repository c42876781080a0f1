#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "usage/claude/call_table.h"
#include "usage/claude/records.h"
#include "usage/sample/record.h"
#include "usage/sample/sample.h"
#include "usage/sample/tokens.h"

// Claude Code transcript lines turned into usage records. The agent writes a
// streamed message several times over, growing; the parser folds those
// copies into one call, reporting on each line only what grew, and reports
// a user's interruption as a second, zero-token sample of the last call.
//
// One parser per transcript root: the lines of every file under it, in file
// order, go through the same parser, so a call or session that continues in
// another file is still one. A plain value used from one thread at a time.
namespace usage::claude {

// Requests remembered for durations; the next evicts the oldest.
inline constexpr size_t kMaxRequests = 4096;
// Lines at least this long are not probed for cost-state or compaction
// markers (those lines are small; a huge line is a message).
inline constexpr size_t kMaxProbedLine = 0xFFFF;
// Lines longer than this are skipped unread: no transcript line of use is
// anywhere near it, and reading it would hold it twice in memory.
inline constexpr size_t kMaxLineBytes = 64u << 20;

inline constexpr std::string_view kSyntheticModel = "<synthetic>";

class ClaudeParser {
 public:
  ClaudeParser() = default;

  // One transcript line without its line end: the records it gives, in
  // order (most lines give none). Never fails; bytes that are not UTF-8 are
  // read as U+FFFD.
  std::vector<Record> line(std::string_view text);
  // The same, the records appended to `out`.
  void line(std::string_view text, std::vector<Record>& out);
  // The same for text known to be valid UTF-8 (the scanner checks each
  // piece whole before splitting it), so the check is not made twice.
  void valid_line(std::string_view text, std::vector<Record>& out);

  // Drops calls last seen, and sessions last reported, before the cutoff.
  // Requests are bounded on their own and stay.
  void forget_before(int64_t cutoff_ms);

  // The state, public under the names the saved form uses, so the host can
  // save and restore it between runs.
  CallTable calls;  // by key_hash of the call key text
  std::unordered_map<std::string, UsageSample> last;  // last sample reported per session
  std::unordered_map<std::string, int64_t> requests;  // request line "id" -> its time
  std::deque<std::string> request_order;              // ids of `requests`, oldest first

 private:
  // A wanted line of valid text.
  void read(std::string_view text, std::vector<Record>& out);
  void assistant(const Line& line, std::vector<Record>& out);
  std::optional<Record> interrupted(const Line& line);
  void request(const Line& line);
};

// The records of a compaction boundary or a cost-state line; these use the
// line alone.
std::optional<Record> compaction(const Line& line);
std::vector<Record> cost_state(const Line& line);

// "cc:<message id>:<requestId>", else "cc:<message id>:<requestRef>", or the
// line's own key when the message id or both request names are missing.
std::string call_key_text(const Line& line);
// "cc:<sessionId>:<uuid>": the key of a line that names no call.
std::string line_key_text(const Line& line);

}  // namespace usage::claude
