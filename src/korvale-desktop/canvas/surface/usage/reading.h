#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvale-desktop/statistics/worker/live_scan.h"

// Which state the usage chip and panel read the live usage in, what the
// chip says beside "Usage", and which parts the panel shows in which order.
//
//   const Reading state = reading_of(live_usage.usage);
//   chip_summary(state, census.entries().size(), total_24h);   // "3 agents", "1.2M tokens · 24 h"
namespace korvale_desktop::canvas::surface::usage_panel {

enum class Reading : std::uint8_t {
  Off,      // no usage scan runs (KORVALE_NO_USAGE "1", or no home folder)
  Reading,  // the scan has not finished its first pass
  Ready,
};

Reading reading_of(const statistics::worker::Usage& record);

// What follows "Usage" in the chip: the running agents when reading is off,
// "Reading usage…", or the last day's tokens.
std::string chip_summary(Reading state, std::size_t agents, std::uint64_t day_tokens);

// The panel's parts; whatever the list, always in this order.
enum class UsagePart : std::uint8_t { NoUsageNotice, TokenSections, RunningAgents, ConcurrencyCaps, Footnote };
std::vector<UsagePart> parts_of(Reading state);

// The panel's child that holds the running-agents list, with `sections`
// token sections shown.
std::size_t running_child(Reading state, std::size_t sections);

inline constexpr std::string_view kNoUsageNotice =
    "Token usage reading is off (KORVALE_NO_USAGE); Usage statistics count nothing new from this computer.";
inline constexpr std::string_view kFootnote =
    "From the agents' own logs on this computer. Live totals can run a few percent under the bill; finished Claude "
    "Code runs use its own accounting.";

}  // namespace korvale_desktop::canvas::surface::usage_panel
