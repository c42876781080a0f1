#pragma once

#include <optional>

#include "usage/sample/record.h"
#include "usage_stats/facts/fact.h"

namespace usage_stats::facts {

// The fact of one transcript record, if it gives one: a sample with a call
// key gives its call; compactions, vendor totals and uncounted totals give
// the fact of their kind; session costs, rate limits and keyless samples
// give none.
std::optional<Fact> from_record(const usage::Record& record);

}  // namespace usage_stats::facts
