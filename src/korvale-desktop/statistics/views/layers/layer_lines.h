#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui_kit/data_table.h"
#include "usage_db/report/record.h"
#include "usage_stats/metrics/amount.h"

// The layers of a report as the rows of the layers table, with their
// cells, sort keys and the note on approximate tokens.
namespace korvale_desktop::statistics::views {

namespace data_table = ui_kit::charts::data_table;

struct LayerLine {
  std::string key;  // the layer id
  std::string name;
  std::string outcome_text;  // "Merged (PR)", "Open (marked)", "Base", "—", ...
  std::string cost_text;
  std::string roles_text;                  // "Orchestrator 60%, +2"; empty without roles
  std::optional<std::string> approx_note;  // "Approximate (6.0% approximate)"
  std::string kind_label;                  // "Base" or "Layer"
  std::uint64_t tasks = 0;
  ::usage_stats::metrics::Amount amount;  // the cache writes as of unknown lifetime
  std::optional<std::uint64_t> lines;   // added plus removed, when both are known
  std::optional<double> tokens_per_line;
  std::optional<double> approx;  // the approximate share, when above 5%
  bool merged = false;
  bool marked = false;  // decided by hand
  friend bool operator==(const LayerLine&, const LayerLine&) = default;
};

// The line of one layer row; `layers` are all rows, for its fallback name.
LayerLine layer_line(const usage_db::report::LayerStat& layer, const std::vector<usage_db::report::LayerStat>& layers);

// "Merged (PR)", "Conflicts (squash)", ...; "Base" or "—" without a known
// outcome.
std::string outcome_text(const std::optional<std::string>& outcome, const std::optional<std::string>& merge_method,
                         const std::string& kind);
// The first role and its share of all roles' tokens, with the number of
// the others.
std::string roles_text(const std::vector<usage_db::report::RoleTokens>& roles);

// The eleven columns of the layers table, every one sortable.
std::vector<data_table::Column> layer_columns();
data_table::Cells layer_cells(const LayerLine& line);
data_table::SortKey layer_sort_key(const LayerLine& line, size_t column);

// The note on the lines with more than 5% approximate tokens, in their
// order; none when there are none.
std::optional<std::string> layers_approx_note(const std::vector<LayerLine>& lines);

}  // namespace korvale_desktop::statistics::views
