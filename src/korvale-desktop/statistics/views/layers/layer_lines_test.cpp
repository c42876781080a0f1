/*
 * Checks the layers table from report row to sorted lines. Rows are built with layer() and
 * with_tokens(), turned into lines by layer_line(), and then compared as fields, cells, notes or
 * names in order. Column numbers are positions in layer_columns(), so a moved column has to be
 * followed in the cell indexes, the sort states and the numeric check at the end.
 */
#include "korvale-desktop/statistics/views/layers/layer_lines.h"

#include <gtest/gtest.h>

#include "korvale-desktop/statistics/views/testing/reports.h"

namespace korvale_desktop::statistics::views {
namespace {

using data_table::SortState;
using testing::layer;
using usage_db::report::LayerStat;

const std::string kDash = "\xE2\x80\x94";

// Takes the row by value, so the one passed in stays as it was. Of the token counts only the input
// is set, which lets the expected ratios rest on that single number. A cost of nullopt stands for
// one that is not known.
LayerStat with_tokens(LayerStat l, std::uint64_t input, std::optional<double> cost, std::uint64_t approx = 0) {
  l.row.input = input;
  l.row.cost_usd = cost;
  l.approx_tokens = approx;
  return l;
}

std::vector<std::string> names_of(const std::vector<LayerLine>& lines) {
  std::vector<std::string> names;
  for (const LayerLine& l : lines) names.push_back(l.name);
  return names;
}

// "ancestor" is a method without a suffix, and "lost" an outcome without a word, which falls back
// to the kind. The "pr" case without an outcome shows that a method alone leaves no trace.
TEST(StatsViewLayerLines, OutcomeTexts) {
  using O = std::optional<std::string>;
  struct Case {
    O outcome;
    O method;
    std::string kind;
    std::string_view want;
  };
  const Case cases[] = {
      {"merged", "pr", "sub", "Merged (PR)"},
      {"merged", "squash", "sub", "Merged (squash)"},
      {"merged", "ancestor", "sub", "Merged"},
      {"open", "user", "sub", "Open (marked)"},
      {"merged", "user", "sub", "Merged (marked)"},
      {"conflict", std::nullopt, "sub", "Conflicts"},
      {"discarded", std::nullopt, "sub", "Archived"},
      {std::nullopt, std::nullopt, "base", "Base"},
      {std::nullopt, "pr", "sub", kDash},
      {"lost", std::nullopt, "base", "Base"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome_text(c.outcome, c.method, c.kind), c.want) << c.want;
}

TEST(StatsViewLayerLines, RolesText) {
  using usage_db::report::RoleTokens;
  EXPECT_EQ(roles_text({}), "");
  EXPECT_EQ(roles_text({{"Orchestrator", 600}, {"Coder", 400}}), "Orchestrator 60%, +1");
  // The nameless role counts both in the sum, 600 of 1000, and among the others.
  EXPECT_EQ(roles_text({{"Orchestrator", 600}, {"Coder", 300}, {"", 100}}), "Orchestrator 60%, +2");
  EXPECT_EQ(roles_text({{"", 5}}), "No role 100%");
}

TEST(StatsViewLayerLines, LinesApproximationAndCells) {
  LayerStat three = with_tokens(layer("l3", "three"), 300, 0.3);
  three.row.lines_added = 3, three.row.lines_removed = 0, three.row.tasks = 2;
  three.roles = {{"coder", 300}};
  // Known to have changed nothing, which differs from not known: the lines read 0 and only the
  // ratio is a dash.
  LayerStat none = with_tokens(layer("l0", "zero"), 300, std::nullopt);
  none.row.lines_added = 0, none.row.lines_removed = 0;
  // Only the added side is set, so no line count may come out of it.
  LayerStat half = with_tokens(layer("lh", "half"), 300, 1.0);
  half.row.lines_added = 4;
  // 5 of 100 sits exactly on the limit and the 6 of the next row just above it; the pair pins the
  // strict comparison.
  const LayerStat five = with_tokens(layer("l5", "five"), 100, 1.0, 5);
  LayerStat six = with_tokens(layer("layer-a"), 100, 1.0, 6);
  six.cost_unknown_tokens = 30;
  const std::vector<LayerStat> rows = {three, none, half, five, six};

  const LayerLine l3 = layer_line(three, rows);
  EXPECT_EQ(l3.lines, 3u);
  EXPECT_EQ(l3.tokens_per_line, 100);
  EXPECT_EQ(layer_cells(l3),
            (data_table::Cells{"three", "", "\xE2\x80\x94", "2", "300", "0", "0", "$0.30", "coder 100%", "3", "100"}));
  const LayerLine l0 = layer_line(none, rows);
  EXPECT_EQ(layer_cells(l0)[9], "0");
  EXPECT_EQ(layer_cells(l0)[10], kDash);
  EXPECT_EQ(l0.cost_text, kDash);
  EXPECT_EQ(layer_cells(l0)[8], kDash);
  const LayerLine lh = layer_line(half, rows);
  EXPECT_EQ(lh.lines, std::nullopt);
  EXPECT_EQ(layer_cells(lh)[9], kDash);
  EXPECT_EQ(layer_cells(lh)[10], kDash);

  const LayerLine l5 = layer_line(five, rows);
  EXPECT_EQ(l5.approx, std::nullopt);
  EXPECT_EQ(l5.approx_note, std::nullopt);
  EXPECT_EQ(layer_cells(l5)[1], "");
  const LayerLine l6 = layer_line(six, rows);
  // Without a name the line falls back to the id, whose seven characters fit uncut.
  EXPECT_EQ(l6.name, "layer-a");
  EXPECT_EQ(l6.approx_note, "Approximate (6.0% approximate)");
  EXPECT_EQ(layer_cells(l6)[1], "6.0%");
  EXPECT_EQ(l6.cost_text, "at least $1.00");
  EXPECT_EQ(l6.kind_label, "Layer");

  EXPECT_EQ(layers_approx_note({l3, l5}), std::nullopt);
  // The same line twice gives two entries, as nothing is merged by name; l3 has no note and is
  // left out.
  EXPECT_EQ(layers_approx_note({l3, l6, l6}),
            "Approximate: more than 5% of these layers' tokens come from tasks whose start was taken from their "
            "delivery, or from sessions bound late. layer-a: 6.0% approximate; layer-a: 6.0% approximate.");
}

TEST(StatsViewLayerLines, MergedAndMarked) {
  LayerStat by_hand = layer("a");
  by_hand.row.outcome = "merged";
  by_hand.merge_method = "user";
  LayerStat found = layer("b");
  found.row.outcome = "merged";
  found.merge_method = "squash";
  // An empty list of layers will do, since neither flag depends on the name lookup.
  const LayerLine h = layer_line(by_hand, {}), f = layer_line(found, {});
  EXPECT_TRUE(h.merged && h.marked);
  EXPECT_TRUE(f.merged && !f.marked);
  EXPECT_EQ(layer_line(layer("base", std::nullopt, "base"), {}).kind_label, "Base");
  EXPECT_EQ(layer_line(layer("base", std::nullopt, "base"), {}).name, "Base");
}

TEST(StatsViewLayerLines, Sorting) {
  LayerStat a = with_tokens(layer("1", "alpha"), 10, 2.0);
  a.row.lines_added = 1, a.row.lines_removed = 1;
  LayerStat b = with_tokens(layer("2", "Beta"), 20, 5.0);
  LayerStat c = with_tokens(layer("3", "gamma"), 30, 2.0);
  c.row.lines_added = 5, c.row.lines_removed = 0;
  LayerStat d = with_tokens(layer("4", "delta"), 40, std::nullopt);
  const std::vector<LayerStat> rows = {a, b, c, d};
  // Lines are built anew before each sort, because apply() reorders the vector in place and ties
  // would otherwise keep the order of the sort before.
  auto lines = [&] {
    std::vector<LayerLine> out;
    for (const LayerStat& r : rows) out.push_back(layer_line(r, rows));
    return out;
  };
  const std::vector<data_table::Column> columns = layer_columns();
  ASSERT_EQ(columns.size(), 11u);

  // The sheet starts on Cost, descending; equal costs keep the report order.
  SortState sort{.column = 7, .descending = true};
  std::vector<LayerLine> l = lines();
  sort.apply(l, layer_sort_key);
  EXPECT_EQ(names_of(l), (std::vector<std::string>{"Beta", "alpha", "gamma", "delta"}));

  // Cost once more: ascending. Then Layer: ascending, again: descending.
  sort = sort.toggle(7, columns);
  EXPECT_EQ(sort, (SortState{7, false}));
  // A newly chosen column starts in its own direction, ascending for this text column; choosing it
  // again turns it round.
  sort = sort.toggle(0, columns);
  EXPECT_EQ(sort, (SortState{0, false}));
  l = lines();
  sort.apply(l, layer_sort_key);
  // Letter case is ignored: by bytes the capital of "Beta" would come before "alpha".
  EXPECT_EQ(names_of(l), (std::vector<std::string>{"alpha", "Beta", "delta", "gamma"}));
  sort = sort.toggle(0, columns);
  EXPECT_EQ(sort, (SortState{0, true}));

  // Lines: rows without lines last in both directions; a first click sorts most first.
  sort = sort.toggle(9, columns);
  EXPECT_EQ(sort, (SortState{9, true}));
  l = lines();
  sort.apply(l, layer_sort_key);
  // gamma has 5 + 0 lines and alpha 1 + 1; Beta and delta have no count and stay in report order.
  EXPECT_EQ(names_of(l), (std::vector<std::string>{"gamma", "alpha", "Beta", "delta"}));
  sort = sort.toggle(9, columns);
  l = lines();
  sort.apply(l, layer_sort_key);
  EXPECT_EQ(names_of(l), (std::vector<std::string>{"alpha", "gamma", "Beta", "delta"}));

  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_TRUE(columns[i].sortable);
    // Columns 0, 1, 2 and 8 are the text ones; Approx. is among them although its sort key is a
    // number.
    const bool number = i == 3 || (i >= 4 && i <= 7) || i == 9 || i == 10;
    EXPECT_EQ(columns[i].numeric, number) << i;
  }
}

}  // namespace
}  // namespace korvale_desktop::statistics::views
