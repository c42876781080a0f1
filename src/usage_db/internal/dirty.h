#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "usage_db/error.h"
#include "usage_db/sqlite/connection.h"
#include "usage_stats/facts/fact.h"

// Dirty marks: what a change touched, for the derivation to work off. Each
// (kind, value) pair is stored once however often it is set.
namespace usage_db::internal {

std::expected<void, Error> mark(sqlite::Connection& conn, std::string_view kind, std::string_view value);

// The marks a stored or changed fact sets, by its kind.
std::expected<void, Error> mark_fact(sqlite::Connection& conn, const usage_stats::facts::Fact& fact);

// The marks of many facts, gathered first and set once each, in key order
// (a batch's calls of one session mark it once, not once a call). The
// texts are views into the facts, which must outlive the set.
using Marks = std::set<std::pair<std::string_view, std::string_view>>;
void add_marks(Marks& marks, const usage_stats::facts::Fact& fact);
std::expected<void, Error> mark_all(sqlite::Connection& conn, const Marks& marks);

// Calls a batch stored as new rows are marked together, by the largest call
// id before them (its value, in decimal): their ids are all above it. A mark
// per call key cost about as much as storing the call itself.
inline constexpr std::string_view kCallsAbove = "calls_above";
// What else such a call marks, beside its key.
void add_marks_beside_key(Marks& marks, const usage_stats::facts::Call& call);

// The calls the marks name, as a condition on a row of `calls`. Planned as
// one lookup for each kind of mark (the new calls' ids as a range with both
// ends, or SQLite would scan every call), never a scan of the table.
const std::string& marked_calls();

}  // namespace usage_db::internal
