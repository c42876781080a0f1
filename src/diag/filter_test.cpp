/*
 * Checks filter texts from parsing to the level a target ends up with. A table of texts drives one
 * parameterised test, where a row either expects a level or expects the text to be refused.
 * Separate tests then cover the check of single records and the choice between the environment's
 * text and the default one.
 */
#include "diag/filter.h"

#include <gtest/gtest.h>

namespace diag {
namespace {

// One row of the table: the text is parsed and the resulting filter is asked for the level of
// `target`. Rows that expect a refusal never use their target, so "x" there is only filler.
struct FilterCase {
  const char* text;
  const char* target;
  std::optional<Level> expected;  // nullopt: the text does not read
};

class FilterParse : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterParse, GivesTheLevelForTheTarget) {
  const FilterCase& c = GetParam();
  auto filter = Filter::parse(c.text);
  if (!c.expected) {
    EXPECT_FALSE(filter.has_value()) << c.text;
    return;
  }
  // ASSERT ends the test here on failure, because the next line dereferences the optional.
  ASSERT_TRUE(filter.has_value()) << c.text;
  EXPECT_EQ(filter->level_for(c.target), *c.expected) << c.text << " for " << c.target;
}

// Both orders of the "store" and "store::atomic" directives appear, since length and not position
// must decide between them. Position counts only for a repeated target, as in
// "store=debug,store=warn", where the later one stays. "store::atomicity" falls back to the
// "store" directive because a prefix has to end at "::" or at the end of the target.
INSTANTIATE_TEST_SUITE_P(Table, FilterParse,
                         ::testing::Values(
                             // bare levels
                             FilterCase{"info", "store", Level::Info}, FilterCase{"trace", "x", Level::Trace},
                             FilterCase{"debug", "x", Level::Debug}, FilterCase{"warn", "x", Level::Warn},
                             FilterCase{"error", "x", Level::Error}, FilterCase{"off", "x", Level::Off},
                             FilterCase{"WARN", "x", Level::Warn}, FilterCase{" debug ", "x", Level::Debug},
                             FilterCase{"info,", "x", Level::Info}, FilterCase{"info,debug", "x", Level::Debug},
                             // targets: "::" prefixes, most specific wins
                             FilterCase{"info,store=debug", "store", Level::Debug},
                             FilterCase{"info,store=debug", "store::atomic", Level::Debug},
                             FilterCase{"info,store=debug", "storefront", Level::Info},
                             FilterCase{"info,store=debug", "model::store", Level::Info},
                             FilterCase{"store=trace,store::atomic=off", "store::atomic", Level::Off},
                             FilterCase{"store=trace,store::atomic=off", "store::atomicity", Level::Trace},
                             FilterCase{"store::atomic=off,store=trace", "store::atomic::x", Level::Off},
                             FilterCase{"store=debug,store=warn", "store", Level::Warn},
                             FilterCase{"warn, korvaled::hooks = trace", "korvaled::hooks", Level::Trace},
                             // no bare level: other targets keep their errors
                             FilterCase{"store=debug", "model", Level::Error},
                             // malformed
                             FilterCase{"", "x", std::nullopt}, FilterCase{",", "x", std::nullopt},
                             FilterCase{"verbose", "x", std::nullopt}, FilterCase{"info,store=loud", "x", std::nullopt},
                             FilterCase{"=debug", "x", std::nullopt}, FilterCase{"store=", "x", std::nullopt},
                             FilterCase{"my store=debug", "x", std::nullopt},
                             FilterCase{"store=debug=info", "x", std::nullopt}, FilterCase{"err", "x", std::nullopt},
                             FilterCase{"warning", "x", std::nullopt}));

TEST(Filter, AllowsRecordsAtOrAboveTheTargetLevel) {
  auto filter = Filter::parse("warn,store=debug");
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->allows(Level::Debug, "store::atomic"));
  EXPECT_FALSE(filter->allows(Level::Trace, "store"));
  // No directive covers "model", so the bare level Warn applies, and Info lies below it.
  EXPECT_FALSE(filter->allows(Level::Info, "model"));
  EXPECT_TRUE(filter->allows(Level::Error, "model"));
  // Off compares above Debug, so this holds only because allows refuses Off before comparing.
  EXPECT_FALSE(filter->allows(Level::Off, "store"));
  // The lower of the bare level Warn and the directive's Debug.
  EXPECT_EQ(filter->most_verbose(), Level::Debug);
}

TEST(Filter, OffSilencesEverything) {
  auto filter = Filter::parse("off");
  ASSERT_TRUE(filter);
  // Error is the most severe level a record can have, so the less severe ones are refused as well.
  EXPECT_FALSE(filter->allows(Level::Error, "store"));
}

TEST(Filter, EnvironmentReplacesTheDefaultOnlyWhenItReads) {
  EXPECT_EQ(choose_filter("info", nullptr).level_for("x"), Level::Info);
  EXPECT_EQ(choose_filter("info", "debug").level_for("x"), Level::Debug);
  // An empty value is not null: it is parsed, yields no directive and so gives way to the default
  // text.
  EXPECT_EQ(choose_filter("info", "").level_for("x"), Level::Info);
  EXPECT_EQ(choose_filter("info", "loud").level_for("x"), Level::Info);
  // The two texts are not merged. "store=trace" has no bare level, so "x" gets Error and not the
  // default text's Warn.
  EXPECT_EQ(choose_filter("warn", "store=trace").level_for("x"), Level::Error);
  // When neither text reads, the built-in Info applies.
  EXPECT_EQ(choose_filter("nonsense", nullptr).level_for("x"), Level::Info);
}

}  // namespace
}  // namespace diag
