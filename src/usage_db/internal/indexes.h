#pragma once

#include <expected>

#include "usage_db/error.h"
#include "usage_db/sqlite/connection.h"

namespace usage_db::internal {

// Makes the calls' indexes on derived columns (project, task, peer) leave
// out calls without that column: a call is stored before it is derived, so
// the ingest then writes three index entries fewer per call, and what looks
// these columns up never asks for a missing one. Same names, same columns,
// so a file stays what an older build reads. A file whose indexes are
// already so is left alone.
std::expected<void, Error> narrow_call_indexes(sqlite::Connection& conn);

}  // namespace usage_db::internal
