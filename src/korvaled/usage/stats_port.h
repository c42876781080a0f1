#pragma once

#include <memory>

#include "korvaled/ports/usage_stats.h"
#include "korvaled/stats/stats.h"
#include "korvaled/usage/hub.h"

// The desktops' usage requests served by the statistics, with the usage hub
// for the sessions a newly switched-on consumer hears of and for the cursor
// save at the end of the service.
namespace korvaled::usage {

std::shared_ptr<ports::UsageStats> stats_port(std::shared_ptr<stats::Stats> stats, std::shared_ptr<UsageHub> hub);

}  // namespace korvaled::usage
