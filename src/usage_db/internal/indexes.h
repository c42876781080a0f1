#pragma once

#include <expected>

#include "usage_db/error.h"
#include "usage_db/sqlite/connection.h"

namespace usage_db::internal {

// The indexes this build keeps beside the schema's own, made when a file is
// opened: the calls' indexes on derived columns (project, task, peer) leave
// out calls without that column (a call is stored before it is derived, so
// the ingest then writes three index entries fewer per call, and what looks
// these columns up never asks for a missing one; same names, same columns),
// and the task rows by their start, in the order the report lists them. An
// index changes nothing a file holds, so it stays what an older build
// reads. A file whose indexes are already so is left alone.
std::expected<void, Error> keep_indexes(sqlite::Connection& conn);

}  // namespace usage_db::internal
