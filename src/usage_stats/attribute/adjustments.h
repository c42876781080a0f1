#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "usage_stats/facts/call.h"
#include "usage_stats/facts/kinds.h"

// Calls for the tokens Claude Code counted in a run beyond what its
// transcripts showed: per run and base model, the vendor's total less the
// parsed calls' sum, in calls of kind "adjustment".
//
//   auto adj = adjustments(vendor_totals, claude_calls, periods, rolled_up_through);
//   // adj.calls: "adj:<session>:<run start>:<model>", one per model short of its total
//
// Pure; any thread.
namespace usage_stats::attribute {

// A span during which statistics were on: from, and to when it was closed
// (both ends inside).
using EnabledPeriod = std::pair<int64_t, std::optional<int64_t>>;

struct Adjustments {
  std::vector<facts::Call> calls;  // totals in the given order, models by bytes within one
  uint64_t unchecked_runs = 0;     // Claude Code totals that could not be checked
};

// Calls this close outside a run still count towards it.
inline constexpr int64_t kRunSlackMs = 5'000;

// A run is checked only when one enabled period holds it whole, it has a
// start, and it began no earlier than `rolled_up_through` (whose calls are
// gone). Parsed counts above the vendor's are never subtracted.
Adjustments adjustments(std::span<const facts::VendorTotal> totals, std::span<const facts::Call> calls,
                        std::span<const EnabledPeriod> periods, int64_t rolled_up_through);

}  // namespace usage_stats::attribute
