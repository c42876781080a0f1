/*
 * Turns the layer rows of a report into display lines and, from those, the cells, sort keys and
 * approximation note of a table. layer_line() does the deriving once: it picks the name, words the
 * outcome, sums the tokens and works out the ratios. layer_cells() and layer_sort_key() then read
 * the finished line, the first for text and the second for sortable values. Both go by column
 * position, so their order has to match layer_columns().
 */
#include "korvale-desktop/statistics/views/layers/layer_lines.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <string_view>
#include <utility>

#include "korvale-desktop/statistics/views/labels.h"
#include "ui_kit/chart_format.h"
#include "usage_stats/metrics/share.h"

namespace korvale_desktop::statistics::views {
namespace {

using data_table::Column;
using data_table::ColumnAlign;
using data_table::SortKey;
using ui_kit::charts::compact;

// Compared strictly: 5 approximate tokens of 100 stay unmarked, 6 are shown. The note in
// layers_approx_note() spells the limit out as "5%", so the two change together.
constexpr double kApproxShown = 0.05;
// Written by layer_line() and cut off again by layers_approx_note(), which is why both take it
// from here.
constexpr std::string_view kApproxLead = "Approximate (";

double count(std::uint64_t v) { return static_cast<double>(v); }

}  // namespace

// The outcome picks the word and the merge method may add a suffix. Without a known word the
// method is not looked at: no outcome with "pr" gives the dash, or "Base" for the base kind.
std::string outcome_text(const std::optional<std::string>& outcome, const std::optional<std::string>& merge_method,
                         const std::string& kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kWords{{
      {"open", "Open"},
      {"merged", "Merged"},
      {"conflict", "Conflicts"},
      // Stored so for an archived layer, which the layer menu can restore:
      // nothing of it was thrown away.
      {"discarded", "Archived"},
  }};
  std::string_view word;
  for (const auto& [o, w] : kWords) {
    if (outcome && *outcome == o) word = w;
  }
  if (word.empty()) return kind == "base" ? "Base" : std::string(kNone);
  const std::string_view method = merge_method ? std::string_view(*merge_method) : std::string_view();
  if (method == "pr") return fmt::format("{} (PR)", word);
  if (method == "user") return fmt::format("{} (marked)", word);
  if (method == "squash") return fmt::format("{} (squash)", word);
  return std::string(word);
}

std::string roles_text(const std::vector<usage_db::report::RoleTokens>& roles) {
  if (roles.empty()) return {};
  std::uint64_t sum = 0;
  for (const usage_db::report::RoleTokens& r : roles) sum += r.tokens;
  // Nothing is sorted here: the role that the caller puts first is the one named. For 600, 300 and
  // 100 tokens that gives 60% and "+2", the latter a count of roles and not of tokens.
  const usage_db::report::RoleTokens& first = roles.front();
  std::string text = fmt::format("{} {}", first.role.empty() ? "No role" : first.role,
                                 ui_kit::charts::percent(count(first.tokens), count(sum)));
  if (roles.size() > 1) text += fmt::format(", +{}", roles.size() - 1);
  return text;
}

LayerLine layer_line(const usage_db::report::LayerStat& layer, const std::vector<usage_db::report::LayerStat>& layers) {
  const ::usage_stats::exports::LayerRow& r = layer.row;
  LayerLine line;
  line.key = r.layer_id;
  line.name = r.name ? *r.name : layer_name(layers, r.layer_id);
  line.outcome_text = outcome_text(r.outcome, layer.merge_method, r.kind);
  line.amount = {.input = r.input,
                 .output = r.output,
                 .cache_read = r.cache_read,
                 .cache_write_unknown = r.cache_write,
                 .cost_usd = r.cost_usd.value_or(0),
                 .cost_unknown_tokens = layer.cost_unknown_tokens};
  // The amount holds 0 for a missing cost, so the optional itself is asked here to tell "not
  // known" from a real zero.
  line.cost_text = r.cost_usd ? cost(line.amount) : std::string(kNone);
  line.roles_text = roles_text(layer.roles);
  line.kind_label = r.kind == "base" ? "Base" : "Layer";
  line.tasks = r.tasks;
  // Cache writes count here, and so in both ratios below, though the table has no column for them.
  const std::uint64_t tokens = r.input + r.output + r.cache_read + r.cache_write;
  // One side alone would understate the change, so it gives no count. Zero changed lines do give a
  // count of 0 but no ratio, which would divide by zero; 300 tokens over 3 + 0 lines give 100.
  if (r.lines_added && r.lines_removed) {
    line.lines = *r.lines_added + *r.lines_removed;
    if (*line.lines != 0) line.tokens_per_line = count(tokens) / count(*line.lines);
  }
  if (tokens > 0) {
    const double share = count(layer.approx_tokens) / count(tokens);
    if (share > kApproxShown) {
      line.approx = share;
      line.approx_note = fmt::format("{}{} approximate)", kApproxLead, ::usage_stats::metrics::fmt_share(share));
    }
  }
  line.merged = r.outcome == "merged";
  // Set by the method alone, so a layer that is still open can be marked too.
  line.marked = layer.merge_method == "user";
  return line;
}

std::vector<Column> layer_columns() {
  // At least that wide, wider as the texts need, sharing what is left.
  auto text = [](std::string title, float width) -> Column {
    return {.title = std::move(title), .min_width = width, .sortable = true, .fit = true};
  };
  // Names that may be long: that wide, a longer one ending in "…", so that
  // the figures stay in view.
  auto capped = [](std::string title, float width) -> Column {
    return {.title = std::move(title), .width = width, .sortable = true};
  };
  auto number = [](std::string title, float width) -> Column {
    return {.title = std::move(title),
            .min_width = width,
            .align = ColumnAlign::End,
            .numeric = true,
            .sortable = true,
            .fit = true};
  };
  return {capped("Layer", 180), text("Approx.", 64), text("Outcome", 104),          number("Tasks", 52),
          number("In", 64),     number("Out", 64),   number("Cache read", 88),      number("Cost", 72),
          capped("Roles", 150), number("Lines", 60), number("Tokens per line", 112)};
}

// A missing approximate share leaves its cell blank, while missing roles, lines or ratio show the
// dash.
data_table::Cells layer_cells(const LayerLine& line) {
  return {line.name,
          line.approx ? ::usage_stats::metrics::fmt_share(*line.approx) : std::string(),
          line.outcome_text,
          fmt::format("{}", line.tasks),
          compact(count(line.amount.input)),
          compact(count(line.amount.output)),
          compact(count(line.amount.cache_read)),
          line.cost_text,
          line.roles_text.empty() ? std::string(kNone) : line.roles_text,
          line.lines ? fmt::format("{}", *line.lines) : std::string(kNone),
          line.tokens_per_line ? compact(*line.tokens_per_line) : std::string(kNone)};
}

// Keys come from the line's values and not from the cells, since compacted text such as "1.5k"
// would not sort as a number against "300". An absent share, line count or ratio gives the empty
// key, which keeps it apart from a real 0.
SortKey layer_sort_key(const LayerLine& line, size_t column) {
  switch (column) {
    case 0:
      return SortKey::text(line.name);
    case 1:
      return line.approx ? SortKey::number(*line.approx) : SortKey::empty();
    case 2:
      return SortKey::text(line.outcome_text);
    case 3:
      return SortKey::number(count(line.tasks));
    case 4:
      return SortKey::number(count(line.amount.input));
    case 5:
      return SortKey::number(count(line.amount.output));
    case 6:
      return SortKey::number(count(line.amount.cache_read));
    case 7:
      return SortKey::number(line.amount.cost_usd);
    case 8:
      return SortKey::text(line.roles_text);
    case 9:
      return line.lines ? SortKey::number(count(*line.lines)) : SortKey::empty();
    case 10:
      return line.tokens_per_line ? SortKey::number(*line.tokens_per_line) : SortKey::empty();
    default:
      return SortKey::empty();
  }
}

std::optional<std::string> layers_approx_note(const std::vector<LayerLine>& lines) {
  std::vector<std::string> entries;
  for (const LayerLine& line : lines) {
    if (!line.approx_note) continue;
    // A view into the line's own note, trimmed at both ends: "Approximate (6.0% approximate)"
    // becomes "6.0% approximate" before the name is put in front.
    std::string_view rest = *line.approx_note;
    if (rest.starts_with(kApproxLead)) rest.remove_prefix(kApproxLead.size());
    if (rest.ends_with(')')) rest.remove_suffix(1);
    entries.push_back(fmt::format("{}: {}", line.name, rest));
  }
  if (entries.empty()) return std::nullopt;
  return fmt::format(
      "Approximate: more than 5% of these layers' tokens come from tasks whose start was taken from their delivery, "
      "or from sessions bound late. {}.",
      fmt::join(entries, "; "));
}

}  // namespace korvale_desktop::statistics::views
