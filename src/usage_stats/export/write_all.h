#pragma once

#include <expected>
#include <filesystem>

#include "platform/sys/error.h"
#include "usage_stats/export/rows.h"

namespace usage_stats::exports {

// Writes one export into `folder`, a new folder (the dated one the user's
// export chose): its missing parents are made, the folder itself is
// created exclusively, so two exports never share one and an existing
// folder is refused. calls.csv, tasks.csv, layers.csv, daily.csv and
// stats.json are each written whole under a temporary name, flushed and
// renamed into place. On any failure everything written so far is
// removed again, the folder too, so no partial export is left, and the
// first error is answered. Runs on the caller's thread; nothing is logged.
std::expected<void, sys::Error> write_all(const std::filesystem::path& folder, const Export& e);

}  // namespace usage_stats::exports
