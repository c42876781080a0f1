/*
 * Checks how one folded row spreads over the totals and breakdowns, how plus() merges amounts
 * under a key, and what a default Report holds. Two helpers build rows with fixed texts, so a test
 * sets only the fields it is about. Sums are worked out by hand from small inputs, and no store is
 * opened.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_db/report/record.h"

namespace usage_db::report {
namespace {

Amount tokens(uint64_t input, uint64_t reasoning = 0, double cost = 0) {
  Amount a;
  a.input = input;
  a.reasoning = reasoning;
  a.cost_usd = cost;
  return a;
}

FoldRow row(std::string_view status_class, uint64_t input, bool rework = false) {
  return FoldRow{.day = "d1",
                 .project = "p",
                 .role = "Coder",
                 .layer = "base",
                 .agent = "codex",
                 .model = "gpt-5",
                 .status_class = status_class,
                 .amount = tokens(input),
                 .approx_tokens = 0,
                 .is_rework = rework};
}

TEST(Folded, EachClassAddsToItsOwnTotalOnly) {
  struct Case {
    std::string_view status_class;
    bool rework;
    Amount Folded::*total;  // the one class total that grows; null for none
  };
  for (const Case& c : {Case{"ok", false, nullptr}, Case{"none", false, nullptr}, Case{"waste", false, &Folded::waste},
                        Case{"direct", false, &Folded::direct}, Case{"no_result", false, &Folded::no_result},
                        Case{"adjustment", false, &Folded::adjustment}, Case{"Waste", false, nullptr},
                        Case{"waste", true, &Folded::waste}}) {
    // A fresh Folded for each case, so the 7 tokens found below can only come from this row.
    Folded f;
    f.add(row(c.status_class, 7, c.rework));
    for (Amount Folded::*t : {&Folded::waste, &Folded::direct, &Folded::no_result, &Folded::adjustment}) {
      // A null total equals none of the four pointers, so "ok", "none" and the capitalised "Waste"
      // must leave all four at 0. The waste row with rework set must show 7 in waste and 7 in
      // rework, but still only 7 in total.
      EXPECT_EQ((f.*t).input, t == c.total ? 7u : 0u) << c.status_class;
    }
    EXPECT_EQ(f.rework.input, c.rework ? 7u : 0u) << c.status_class;
    EXPECT_EQ(f.total.input, 7u);
    EXPECT_EQ(f.by_class.at(std::string(c.status_class)).input, 7u);
    EXPECT_EQ(f.by_day.at("d1").input, 7u);
  }
}

TEST(Folded, BreakdownsKeyByTheirOwnTexts) {
  Folded f;
  FoldRow a = row("ok", 10);
  FoldRow b = row("ok", 5);
  b.role = "Reviewer";
  b.amount.reasoning = 1000;  // never a token of layer_roles
  FoldRow none = row("none", 3);
  none.role = "";
  none.layer = "";
  FoldRow other_project = row("ok", 2);
  other_project.project = "q";
  for (const FoldRow& r : {a, b, none, other_project}) f.add(r);

  ASSERT_EQ(f.by_model.size(), 1u);
  // All four rows share one agent and model: 10 + 5 + 3 + 2.
  EXPECT_EQ(f.by_model.begin()->second.input, 20u);
  std::vector<std::string> roles;
  for (const auto& [role, amount] : f.by_role) roles.push_back(role);
  EXPECT_EQ(roles, (std::vector<std::string>{"", "Coder", "Reviewer"}));
  // A layer is known only with its project.
  std::vector<std::string> layers;
  for (const auto& [key, sum] : f.by_layer)
    layers.push_back(key[0] + "/" + key[1] + "=" + std::to_string(sum.amount.input));
  // p/base takes 10 + 5 from its two roles; the same layer id under q stays apart with its 2.
  EXPECT_EQ(layers, (std::vector<std::string>{"p/=3", "p/base=15", "q/base=2"}));
  std::vector<std::string> layer_roles;
  for (const auto& [key, n] : f.layer_roles)
    layer_roles.push_back(key[0] + "/" + key[1] + "/" + key[2] + "=" + std::to_string(n));
  // The Reviewer entry is 5, not 1005: these counts come from tokens(), which leaves reasoning
  // out.
  EXPECT_EQ(layer_roles, (std::vector<std::string>{"p//=3", "p/base/Coder=10", "p/base/Reviewer=5", "q/base/Coder=2"}));
  EXPECT_EQ(f.total.reasoning, 1000u);
  // The first key in order is project p with the empty layer, which holds only the "none" row. The
  // 1000 reasoning tokens went to p/base.
  EXPECT_EQ(f.by_layer.begin()->second.amount.reasoning, 0u);
}

TEST(Folded, ApproximateTokensAddToTheTotalAndTheLayer) {
  Folded f;
  FoldRow r = row("ok", 10);
  r.approx_tokens = 4;
  f.add(r);
  f.add(r);
  EXPECT_EQ(f.approx_tokens, 8u);
  EXPECT_EQ(f.by_layer.begin()->second.approx_tokens, 8u);
}

TEST(Plus, AddsEveryFieldAndMakesAMissingEntry) {
  ByText map;
  Amount a = tokens(1, 2, 0.5);
  // Every field gets a different value, so one that is skipped or added to the wrong place breaks
  // the comparison with a + a.
  a.output = 3;
  a.cache_read = 4;
  a.cache_write_short = 5;
  a.cache_write_long = 6;
  a.cache_write_unknown = 7;
  a.cost_unknown_tokens = 8;
  plus(map, "k", a);
  plus(map, "k", a);
  plus(map, "j", tokens(1));
  EXPECT_EQ(map.at("k"), a + a);
  EXPECT_EQ(map.size(), 2u);
}

TEST(Report, DefaultIsEmpty) {
  Report r;
  EXPECT_FALSE(r.raw_outcomes);
  EXPECT_EQ(r.rolled_up_through, 0);
  EXPECT_EQ(r.total, Amount{});
  EXPECT_TRUE(r.by_day.empty() && r.layers.empty() && r.coverage == Coverage{});
  EXPECT_EQ(r.context_peaks, (ContextPeaks{0, 0, 0, 0}));
}

}  // namespace
}  // namespace usage_db::report
