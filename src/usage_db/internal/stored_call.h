#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/json/error.h"
#include "usage_db/sqlite/statement.h"
#include "usage_stats/facts/call.h"

// A call as its row in `calls` keeps it. The columns hold what they name;
// the `fact` text holds only the members no column holds, so that a row
// carries each value once:
//
//   st.bind_view(21, internal::stored_call_text(call));      // with the columns
//   auto st = conn.cached("SELECT " + std::string(internal::kStoredCallColumns) + " FROM calls ...");
//   auto call = internal::read_stored_call(st, 0);            // the call again
//
// A call with a count its column cannot hold (above 2^63), and every row an
// older build wrote, keep the whole call in `fact` instead; such a text
// starts as a whole call's does, with its key.
namespace usage_db::internal {

// The columns a stored call is read from, in this order, `fact` last.
inline constexpr std::string_view kStoredCallColumns =
    "key, agent, session, model, at_ms, kind, status, input, output, cache_read, cache_write_short, "
    "cache_write_long, cache_write_unknown, reasoning, tool_calls, duration_ms, context_tokens, context_window, fact";
inline constexpr int kStoredCallColumnCount = 19;

// The text of the call's `fact` column.
std::string stored_call_text(const usage_stats::facts::Call& call);

// The call of a row read with kStoredCallColumns from column `first` on; an
// error when the row does not read as one.
std::expected<usage_stats::facts::Call, json::Error> read_stored_call(const sqlite::Statement& st, int first);

}  // namespace usage_db::internal
