/*
 * Turns one usage report into display-ready values: tiles, outcome segments, ranked breakdowns and
 * coverage lines. Each public function reads the report on its own and leaves it unchanged, so
 * they can be called in any order. The tiles pair each figure with a detail line and, where it
 * applies, a badge saying that the figure is approximate or a lower bound. The breakdowns give
 * their rows readable labels first and then hand them to `top`, which orders and shortens them.
 * Token ratios go through `count`, so they are divided as floating point.
 */
#include "korvale-desktop/statistics/views/summary/summary.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "korvale-desktop/statistics/views/labels.h"
#include "ui_kit/chart_format.h"
#include "usage_stats/metrics/share.h"

namespace korvale_desktop::statistics::views {
namespace {

using ui_kit::charts::compact;
using ui_kit::charts::money;
using ui_kit::charts::percent;
using usage_db::report::Report;
using ::usage_stats::facts::GapReason;
using ::usage_stats::metrics::fmt_share;

// The share of approximate tokens above which tiles carry the badge. The comparison is strict: 4
// of 100 tokens shows nothing, 6 of 100 does.
constexpr double kApproxShown = 0.05;

// Without this conversion a quotient of two counters would be an integer division, and 500 of 5000
// would come out as 0.
double count(std::uint64_t v) { return static_cast<double>(v); }

struct Turns {
  std::uint64_t turns = 0;
  std::uint64_t with_usage = 0;
};

// Adds up the report's separate turn counts, so the coverage tile weighs each one by its turns: 5
// of 6 and 3 of 4 give 8 of 10, not the mean of two percentages.
Turns turns_of(const Report& report) {
  Turns t;
  for (const usage_db::report::TurnCount& c : report.turns) {
    t.turns += c.turns;
    t.with_usage += c.with_usage;
  }
  return t;
}

// Ties the outcome keys of a report to one displayed segment. `key` and `also` must match the
// report's strings exactly; `colour` is an index that is passed on as it is.
struct OutcomeClass {
  std::string_view key;
  std::string_view label;
  size_t colour;
  // Further keys counted with it.
  std::span<const std::string_view> also = {};
};

// A task not finished yet: at work, stopped in it, or taken up by nobody.
constexpr std::array<std::string_view, 2> kUnfinished{"interrupted", "open"};

// Used when the report has raw outcomes. The order here is the order of the segments, and `also`
// points into a constant with static lifetime, so the span stays valid.
constexpr std::array<OutcomeClass, 9> kRawClasses{{
    {"done", "Done", 0},
    {"failed", "Failed", 1},
    {"abandoned", "Abandoned", 2},
    {"superseded", "Replaced", 3},
    {"no_result", "No result", 4},
    {"running", "Not finished", 5, kUnfinished},
    {"direct", "Direct conversations", 6},
    {"between", "Between tasks", 7},
    {"adjustment", "Not in transcripts", 8},
}};

// Used for daily totals, whose keys are coarser. The colour indices skip some numbers so that a
// class found in both tables, such as "no_result" with 4, keeps its colour when the report
// switches between them.
constexpr std::array<OutcomeClass, 6> kDailyClasses{{
    {"ok", "Done", 0},
    {"waste", "Failed, abandoned or replaced", 1},
    {"no_result", "No result", 4},
    {"direct", "Direct conversations", 6},
    {"none", "Between tasks or running", 7},
    {"adjustment", "Not in transcripts", 8},
}};

// Words one gap for the coverage section. The two reasons that break out of the switch share the
// sentence after it.
std::string gap_note(const ::usage_stats::facts::Gap& gap) {
  switch (gap.reason) {
    case GapReason::UnreadableLog:
      return fmt::format("{}: an agent log could not be read", gap.host);
    case GapReason::OlderHost:
      return fmt::format("{}: its Korvale is too old to count usage. Update it there.", gap.host);
    case GapReason::ConsumerExpired:
      return fmt::format("{}: this computer was away too long; what it gathered meanwhile was not kept", gap.host);
    case GapReason::SpoolFull:
    case GapReason::Evicted:
      break;
  }
  return fmt::format("{}: its store was full and dropped some statistics before they were taken", gap.host);
}

}  // namespace

// Builds the tiles in display order. Tiles without a figure are still added with a placeholder, so
// the list has the same length and ids for each report.
std::vector<Tile> summary_tiles(const Report& report) {
  const ::usage_stats::metrics::Amount& total = report.total;
  const std::uint64_t tokens = total.tokens();
  const std::uint64_t unknown = total.cost_unknown_tokens;
  // The cache hit rate's divisor: what was sent to the model, without its output. With 1000 input,
  // 3000 read and 500 written it is 4500, and the rate is 66.7%.
  const std::uint64_t prompt = total.input + total.cache_read + total.cache_write();
  const double cost = total.cost_usd;
  const std::vector<std::string> reasons = lower_bound_reasons(report);

  std::optional<std::string> approximate;
  // The token check comes first because an empty report would otherwise divide by zero.
  if (tokens > 0 && count(report.approx_tokens) / count(tokens) > kApproxShown) {
    approximate = fmt::format("Approximate ({} approximate)", fmt_share(count(report.approx_tokens) / count(tokens)));
  }
  const std::optional<std::string> at_least = reasons.empty() ? std::nullopt : std::optional<std::string>("At least");
  // Tokens without a known price make the cost a lower bound but leave the token count exact, so
  // the cost tile needs its own condition.
  const std::optional<std::string> cost_at_least =
      reasons.empty() && unknown == 0 ? std::nullopt : std::optional<std::string>("At least");

  std::vector<Tile> tiles;
  {
    std::string detail = "at API list prices";
    if (unknown > 0) detail += fmt::format("; {} tokens of unknown cost", compact(count(unknown)));
    // The value is a dash only when there are tokens and none of them has a price; a report
    // without tokens still shows its cost as money. With some tokens priced, the known part is
    // shown and the detail names the rest.
    tiles.push_back({"stats-tile-cost", "Total cost",
                     tokens >= 1 && unknown >= tokens ? std::string(kNone) : money(cost), std::move(detail),
                     badges(approximate, cost_at_least)});
  }
  tiles.push_back({"stats-tile-tokens", "Tokens", compact(count(tokens)),
                   fmt::format("{} in{}{} out{}{} cache read{}{} cache write", compact(count(total.input)), kDot,
                               compact(count(total.output)), kDot, compact(count(total.cache_read)), kDot,
                               compact(count(total.cache_write()))),
                   badges(approximate, at_least)});
  // Divides the cost and tokens of the whole report, not just those spent on merged layers: $10.00
  // over 2 layers gives $5.00 each. Zero layers takes the other branch, which avoids the division.
  if (const std::uint64_t n = report.merged_layers; n > 0) {
    tiles.push_back({"stats-tile-per-layer", "Cost per merged layer", money(cost / count(n)),
                     fmt::format("{} tokens each; {} merged", compact(count(tokens) / count(n)), n), approximate});
  } else {
    tiles.push_back({"stats-tile-per-layer", "Cost per merged layer", std::string(kNone),
                     "No layer merged in this range", approximate});
  }
  if (const std::uint64_t lines = report.merged_lines; lines > 0) {
    tiles.push_back({"stats-tile-per-line", "Tokens per changed line", compact(count(tokens) / count(lines)),
                     fmt::format("{} output tokens per line", compact(count(total.output) / count(lines))),
                     approximate});
  } else {
    tiles.push_back({"stats-tile-per-line", "Tokens per changed line", std::string(kNone),
                     "No lines merged in this range", approximate});
  }
  // Gives the token share as the value and the cost share as the detail. The two can differ
  // widely, as 10% of the tokens may be 25% of the cost.
  tiles.push_back(
      {"stats-tile-waste", "Waste share", percent(count(report.waste.tokens()), count(tokens)),
       fmt::format("{} of cost: failed, abandoned and replaced tasks", percent(report.waste.cost_usd, cost)),
       std::nullopt});
  tiles.push_back({"stats-tile-rework", "Rework share", percent(count(report.rework.tokens()), count(tokens)),
                   fmt::format("{} of cost: tasks that redo others", percent(report.rework.cost_usd, cost)),
                   std::nullopt});
  // No prompt tokens means no rate and shows a dash, while prompt tokens with no cache reads show
  // a real 0%.
  tiles.push_back(
      {"stats-tile-cache", "Cache hit rate",
       fmt_share(prompt > 0 ? std::optional<double>(count(total.cache_read) / count(prompt)) : std::nullopt),
       "of prompt tokens, read from cache", std::nullopt});
  {
    const Turns t = turns_of(report);
    std::string detail =
        t.turns > 0 ? fmt::format("{} of {} turns had usage", t.with_usage, t.turns) : std::string("No turns seen");
    // The detail already opens with the turn counts, so reasons that mention turns are left out
    // here. The match is on the reason's wording, so changing that text changes what this tile
    // shows. The badge still depends on the full list.
    for (const std::string& reason : reasons) {
      if (reason.find("turns") == std::string::npos) detail += "; " + reason;
    }
    tiles.push_back({"stats-tile-coverage", "Coverage",
                     t.turns > 0 ? percent(count(t.with_usage), count(t.turns)) : std::string(kNone), std::move(detail),
                     at_least});
  }
  return tiles;
}

// Scans all outcome entries once per class, so repeated keys add up: "failed" with 5 and again
// with 1 gives 6. A key that the chosen table does not name is counted in no segment.
std::vector<Went> where_tokens_went(const Report& report) {
  const std::span<const OutcomeClass> classes =
      report.raw_outcomes ? std::span<const OutcomeClass>(kRawClasses) : std::span<const OutcomeClass>(kDailyClasses);
  std::vector<Went> went;
  for (const OutcomeClass& c : classes) {
    ::usage_stats::metrics::Amount sum;
    for (const usage_db::report::KeyAmount& k : report.by_outcome) {
      if (k.key == c.key || std::ranges::find(c.also, k.key) != c.also.end()) sum += k.amount;
    }
    went.push_back({std::string(c.label), count(sum.tokens()), c.colour});
  }
  return went;
}

std::vector<Ranked> by_role(const Report& report) {
  std::vector<Ranked> rows;
  for (const usage_db::report::KeyAmount& k : report.by_role) {
    // An empty key is named before ranking, so its row is ordered and folded under the label the
    // reader sees.
    rows.push_back({k.key.empty() ? "No role" : k.key, k.amount});
  }
  return top(std::move(rows));
}

std::vector<Ranked> by_model(const Report& report) {
  std::vector<Ranked> rows;
  for (const usage_db::report::ModelAmount& m : report.by_model) {
    rows.push_back(
        {fmt::format("{} \xE2\x86\x92 {}", agent_label(m.agent), m.model.empty() ? "unknown model" : m.model),
         m.amount});
  }
  return top(std::move(rows));
}

// Resolves names before ranking, since `top` settles equal token counts by label and would
// otherwise order them by layer key.
std::vector<Ranked> by_layer(const Report& report) {
  std::vector<Ranked> rows;
  for (const usage_db::report::KeyAmount& k : report.by_layer)
    rows.push_back({layer_name(report.layers, k.key), k.amount});
  return top(std::move(rows));
}

// Collects the lines in a fixed order: turns, gaps and missing logs first, then usage outside the
// totals, then pricing and the separate Copilot count. Each block adds nothing when its data is
// empty or zero.
std::vector<std::string> coverage_notes(const Report& report) {
  const usage_db::Coverage& c = report.coverage;
  const std::uint64_t tokens = report.total.tokens();
  std::vector<std::string> notes;
  for (const usage_db::report::TurnCount& t : report.turns) {
    notes.push_back(fmt::format("{}: {} of {} turns had usage ({})", agent_label(t.preset), t.with_usage, t.turns,
                                percent(count(t.with_usage), count(t.turns))));
  }
  for (const ::usage_stats::facts::Gap& gap : c.gaps) notes.push_back(gap_note(gap));
  for (const std::string& host : c.logs_off) {
    notes.push_back(fmt::format("{}: Korvale there reads no agent logs, so its calls are missing", host));
  }
  if (c.late_calls > 0) {
    notes.push_back(fmt::format("{} calls arrived after their day was added up, and are not counted", c.late_calls));
  }
  if (c.unchecked_runs > 0) {
    notes.push_back(
        fmt::format("{} Claude Code runs could not be checked against their transcripts", c.unchecked_runs));
  }
  for (const usage_db::SharedRoot& shared : c.shared_roots) {
    notes.push_back(fmt::format(
        "Folder {} is used by projects {}: calls from sessions not started in Korvale there are not attributed",
        shared.root, fmt::join(shared.names, " and ")));
  }
  // This usage is kept apart from `report.total`, so the line says that it is not in the figures.
  // As tokens are known to be above zero here, one comparison is enough to find that none of them
  // has a price.
  if (const ::usage_stats::metrics::Amount& outside = report.outside; outside.tokens() > 0) {
    const std::string cost =
        outside.cost_unknown_tokens >= outside.tokens() ? std::string(kNone) : money(outside.cost_usd);
    notes.push_back(fmt::format("Not started in Korvale terminals: {} ({}), not in the figures above",
                                in_out_cache(outside), cost));
  }
  // Unlike the outside usage, this is given as a share of the report's total: 100 of 1000 tokens
  // reads as 10%.
  if (const std::uint64_t beyond = report.adjustment.tokens(); beyond > 0) {
    notes.push_back(
        fmt::format("Not in transcripts: {} of the tokens are Claude Code's own count beyond its transcripts",
                    percent(count(beyond), count(tokens))));
  }
  if (const std::uint64_t unknown = report.total.cost_unknown_tokens; unknown > 0) {
    notes.push_back(fmt::format("{} tokens ({}) have no known price, so they are not in any cost",
                                compact(count(unknown)), percent(count(unknown), count(tokens))));
  }
  // Credits are held in billionths, so 2,460,000,000 is written as 2.5. Either figure alone is
  // enough to show the line.
  if (report.copilot_credits_nano != 0 || report.copilot_premium_requests > 0) {
    notes.push_back(
        fmt::format("Copilot's own count, for information (not a cost): {:.1f} credits, {} premium requests",
                    count(report.copilot_credits_nano) / 1e9, compact(report.copilot_premium_requests)));
  }
  // Reached only when the report holds no turn counts either, as each of those adds a line even at
  // full usage.
  if (notes.empty()) notes.emplace_back("Every turn seen had its usage counted.");
  return notes;
}

}  // namespace korvale_desktop::statistics::views
