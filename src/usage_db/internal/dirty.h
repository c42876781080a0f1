#pragma once

#include <expected>
#include <set>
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

}  // namespace usage_db::internal
