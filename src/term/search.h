#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace term::search {

// One match: its first and last cell, lines counted absolutely (lines above
// the screen plus the line) so that the match stays on its text while
// output scrolls.
struct Match {
  std::int64_t start_line = 0;
  int start_column = 0;
  std::int64_t end_line = 0;
  int end_column = 0;
};

// The find in progress. The query is matched literally; `pattern` holds its
// characters, folded to lower case when the match ignores case.
struct SearchState {
  std::u32string pattern;
  bool match_case = false;
  std::string query;
  std::optional<Match> last_match;
};

// The state for a query; none when the query is not valid UTF-8 text.
std::optional<SearchState> prepare(const std::string& query);

// Matches found by a count stop here.
inline constexpr std::size_t kMaxCount = 999;

}  // namespace term::search
