#pragma once

#include <expected>
#include <span>
#include <vector>
#include <string_view>

#include "usage_db/db.h"
#include "usage_db/error.h"
#include "usage_db/sqlite/connection.h"
#include "usage_stats/facts/fact.h"

// Storing one fact: a call into `calls`, every other kind into `facts`. Both
// store a fact once by its key and answer whether the store changed, so
// that callers mark only real changes for the derivation. Both run inside
// whatever transaction the caller has open and never begin or end one.
namespace usage_db {

// A fact other than a call, as a version-1 fact line. A repeated fact
// changes nothing, except that a vendor total with a later at_ms replaces
// the stored one. A call stores nothing and answers false.
std::expected<bool, Error> insert_fact(sqlite::Connection& conn, std::string_view host_id,
                                       const usage_stats::facts::Fact& fact);

// A call, merged with the copy already stored: the larger counts, an error
// or abort status and a special kind win, the first copy's texts stay. A
// change of counts clears the cost so that the call is priced again. A
// stored copy that does not read is replaced by the new one (and logged).
std::expected<bool, Error> upsert_call(sqlite::Connection& conn, std::string_view host_id,
                                       const usage_stats::facts::Call& call, const DayOf& day_of);

// What storing one of many calls did to the store.
enum class CallStored {
  Unchanged,
  Added,    // a new row, with an id above the batch's `ids_above`
  Changed,  // a stored row merged, or a new row whose id tells nothing
};

struct StoredCalls {
  std::vector<CallStored> each;  // in the calls' order
  int64_t ids_above = 0;         // the largest call id before the batch
};

// Many calls, stored as upsert_call would store them one after another;
// for each, what it did. The new ones take few statements.
std::expected<StoredCalls, Error> upsert_calls(sqlite::Connection& conn, std::string_view host_id,
                                               std::span<const usage_stats::facts::Call* const> calls,
                                               const DayOf& day_of);

// The merge of a later copy of a call into the stored one.
usage_stats::facts::Call merge_call(const usage_stats::facts::Call& stored, const usage_stats::facts::Call& later);

}  // namespace usage_db
