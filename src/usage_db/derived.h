#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "usage_db/cached.h"
#include "usage_db/error.h"
#include "usage_db/sqlite/connection.h"
#include "usage_stats/attribute/attribution.h"
#include "usage_stats/facts/call.h"
#include "usage_stats/prices/price_table.h"

// The derived columns of one stored call: whom it is attributed to, how,
// and how it counts (its class after its task's outcome, rework, approximate
// tokens, whether it is in the shares).
namespace usage_db {

struct Derived {
  std::optional<std::string> peer_id;
  std::optional<std::string> project_id;
  std::optional<std::string> canvas_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> role;
  std::optional<std::string> task_key;
  std::optional<std::string> attributed_by;  // "binding", "cwd"
  std::optional<std::string> binding_by;     // "launch", "hook", "backfill"
  std::string task_by = "none";              // "hook", "delivered", "none"
  std::string klass = "none";                // "adjustment", "none", "direct", "waste", "ok", "no_result"
  uint64_t approx = 0;
  bool is_rework = false;
  bool in_shares = false;

  // Whether the row already holds these values; a stored approx below 0
  // reads as 0.
  bool same_as(const Derived& stored) const;
};

// The derived values as stored in a row, read from columns
// first..first+12 in the order peer_id, project_id, canvas_id, layer_id,
// role, task_key, attributed_by, binding_by, task_by, class, is_rework,
// approx, in_shares.
Derived read_derived(const sqlite::Statement& st, int first);

Derived derived(const usage_stats::facts::Call& call, const usage_stats::attribute::Attribution& who,
                const std::map<std::string, usage_stats::attribute::TaskInfo>& tasks, const Cached& turns);

// Writes the values on the row with `id`; a cost, when given, replaces the
// stored cost and price version, which are kept otherwise.
std::expected<void, Error> write_derived(sqlite::Connection& conn, int64_t id, const Derived& values,
                                         const std::optional<usage_stats::prices::Priced>& cost);

}  // namespace usage_db
