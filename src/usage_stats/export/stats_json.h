#pragma once

#include "platform/json/tree.h"
#include "usage_stats/export/rows.h"

namespace usage_stats::exports {

// The whole stats.json document: "format" 1, the price table's version,
// the cost basis, the definitions of the figures, then one array per
// table with one object per record, keys named and ordered as the CSV
// columns. Texts are kept exactly as stored (no guard, no quoting); absent
// values are null; times are iso_utc strings. Members keep their order.
json::Tree stats_json(const Export& e);

}  // namespace usage_stats::exports
