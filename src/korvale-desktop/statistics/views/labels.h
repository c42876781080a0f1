#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage_db/report/record.h"
#include "usage_stats/metrics/amount.h"

// The texts the statistics sheet writes for the parts of a report: names,
// costs, day labels and the reasons a total is only a lower bound. Plain
// functions: they keep nothing and read only what they are given.
//
//   views::cost(amount)              // "$1.50", "at least $1.50", "—"
//   views::day_label("2025-03-05")   // "5 Mar"
namespace korvale_desktop::statistics::views {

using ::usage_stats::metrics::Amount;

// What the sheet writes where it has no value.
inline constexpr std::string_view kNone = "\xE2\x80\x94";  // "—"
// Between the parts of one line.
inline constexpr std::string_view kDot = " \xC2\xB7 ";  // " · "

// The display name of a layer: "No layer" for the empty id; else the name
// of the first row with that id; else "Base" for "base" and the id's first
// eight characters for any other.
std::string layer_name(const std::vector<usage_db::report::LayerStat>& layers, std::string_view id);

// "Codex", "Claude Code", "Gemini CLI", "Copilot CLI" for the agent kinds
// (with "_" or "-"); any other kind as it is.
std::string agent_label(std::string_view kind);

// "{input} in · {output} out · {cache read} cache read".
std::string in_out_cache(const Amount& amount);

// The cost as money; "at least {}" when part of the tokens has no price;
// "—" when none of them has.
std::string cost(const Amount& amount);

// The badges of a tile joined with " · "; none when both are absent.
std::optional<std::string> badges(const std::optional<std::string>& first, const std::optional<std::string>& second);

// "5 Mar" for "2025-03-05"; any text that is not such a date comes back
// as it is.
std::string day_label(std::string_view day);

// Why the report's totals are only lower bounds, in a fixed order: turns
// without usage, gaps, hosts that read no logs (only beside turns without
// usage), late calls. Empty when the totals are whole.
std::vector<std::string> lower_bound_reasons(const usage_db::report::Report& report);

// The label of a task status: "Done", "Failed", "Abandoned", "Replaced",
// "No result", "Running", "Interrupted", "Open", else "Unknown".
std::string status_label(std::string_view status);

}  // namespace korvale_desktop::statistics::views
