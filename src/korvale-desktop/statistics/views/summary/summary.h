#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/statistics/views/ranking.h"
#include "usage_db/report/record.h"

// What the summary tab shows of a report, as plain values: its tiles, the
// shares of where tokens went, its three breakdowns and its coverage notes.
namespace korvale_desktop::statistics::views {

struct Tile {
  std::string id;
  std::string label;
  std::string value;
  std::string detail;
  std::optional<std::string> badge;
  friend bool operator==(const Tile&, const Tile&) = default;
};

// Total cost, tokens, cost per merged layer, tokens per changed line,
// waste, rework, cache hit rate and coverage, in that order.
std::vector<Tile> summary_tiles(const usage_db::report::Report& report);

// One segment of "Where tokens went": an outcome class's tokens and the
// index of its outcome colour.
struct Went {
  std::string label;
  double tokens = 0;
  size_t colour = 0;
  friend bool operator==(const Went&, const Went&) = default;
};

// Nine outcome classes while the range is held call by call, else the six
// classes of the daily totals; every class even without tokens.
std::vector<Went> where_tokens_went(const usage_db::report::Report& report);

// The breakdowns by role, by agent and model and by layer, ranked by `top`.
std::vector<Ranked> by_role(const usage_db::report::Report& report);
std::vector<Ranked> by_model(const usage_db::report::Report& report);
std::vector<Ranked> by_layer(const usage_db::report::Report& report);

// The lines of the coverage section; "Every turn seen had its usage
// counted." alone when there is nothing to say.
std::vector<std::string> coverage_notes(const usage_db::report::Report& report);

}  // namespace korvale_desktop::statistics::views
