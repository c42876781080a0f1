#pragma once

#include <expected>
#include <string_view>

#include "usage_db/error.h"
#include "usage_db/sqlite/connection.h"
#include "usage_stats/facts/fact.h"

// Dirty marks: what a change touched, for the derivation to work off. Each
// (kind, value) pair is stored once however often it is set.
namespace usage_db::internal {

std::expected<void, Error> mark(sqlite::Connection& conn, std::string_view kind, std::string_view value);

// The marks a stored or changed fact sets, by its kind.
std::expected<void, Error> mark_fact(sqlite::Connection& conn, const usage_stats::facts::Fact& fact);

}  // namespace usage_db::internal
