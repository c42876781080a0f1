/*
 * Checks the value types and text helper of the metrics against literal inputs: amounts add field
 * by field, a spread takes nearest ranks from a sorted copy, and shares turn into sheet text. The
 * tests share no state, so each can run alone or in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "usage_stats/metrics/amount.h"
#include "usage_stats/metrics/distribution.h"
#include "usage_stats/metrics/share.h"

namespace usage_stats::metrics {
namespace {

TEST(Amount, CombinesByAddingEveryField) {
  // Fields are filled by position and hold distinct values, so one left out of a sum shows up. The
  // costs 0.5 and 0.25 are exact in binary, which lets == compare their sum.
  const Amount a{1, 2, 3, 4, 5, 6, 7, 0.5, 8};
  const Amount b{10, 20, 30, 40, 50, 60, 70, 0.25, 80};
  EXPECT_EQ(a + b, (Amount{11, 22, 33, 44, 55, 66, 77, 0.75, 88}));
  Amount sum;
  sum += a;
  EXPECT_EQ(sum, a);
  EXPECT_EQ(Amount{} + Amount{}, Amount{});
  // Reasoning is counted apart, never among the tokens.
  EXPECT_EQ(a.tokens(), 1u + 2 + 3 + 4 + 5 + 6);
  EXPECT_EQ(a.cache_write(), 4u + 5 + 6);
}

TEST(Distribution, SpreadsByNearestRank) {
  std::vector<double> one_to_twenty;
  for (int v = 1; v <= 20; ++v) one_to_twenty.push_back(v);
  struct Case {
    std::vector<double> values;
    Distribution spread;
  };
  // A spread lists count, mean, p50, p95, max and few. For 1 to 20 the ranks are 10 and 19; for
  // four values p95 has rank ceil(3.8) = 4, the maximum.
  const std::vector<Case> cases = {
      {{7.5}, {1, 7.5, 7.5, 7.5, 7.5, true}},         {{5, 1, 4, 2, 3}, {5, 3, 3, 5, 5, false}},
      {one_to_twenty, {20, 10.5, 10, 19, 20, false}}, {{4, 3, 2, 1}, {4, 2.5, 2, 4, 4, true}},
      {{-1, -3, -2}, {3, -2, -2, -1, -1, true}},
  };
  for (const auto& c : cases) {
    const auto values = c.values;
    EXPECT_EQ(Distribution::of(c.values), c.spread) << c.values.size() << " values";
    EXPECT_EQ(c.values, values);  // the list is left unchanged
  }
  EXPECT_EQ(Distribution::of({}), std::nullopt);
}

TEST(Distribution, OrdersZerosAndNaNTotally) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Given in the wrong order, and checked by sign bit below because -0.0 == 0.0.
  const std::vector<double> zeros = {0.0, -0.0};
  auto z = Distribution::of(zeros);
  ASSERT_TRUE(z.has_value());
  EXPECT_TRUE(std::signbit(z->p50));   // -0.0 first
  EXPECT_FALSE(std::signbit(z->max));  // then +0.0
  const std::vector<double> negative_zeros = {-0.0, -0.0};
  EXPECT_TRUE(std::signbit(Distribution::of(negative_zeros)->mean));

  // Sorts to 1, 2, NaN: the median has rank ceil(1.5) = 2, while the NaN reaches both the maximum
  // and the sum.
  const std::vector<double> with_nan = {nan, 1, 2};
  auto d = Distribution::of(with_nan);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->p50, 2.0);
  EXPECT_TRUE(std::isnan(d->max));
  EXPECT_TRUE(std::isnan(d->mean));
}

TEST(Share, TextsAsTheSheetShowsThem) {
  struct Case {
    std::optional<double> share;
    const char* text;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "\u2014"}, {0.0, "0%"},     {-0.0, "0%"},    {0.0005, "<0.1%"},
      {0.00099, "<0.1%"},       {0.001, "0.1%"}, {0.5, "50.0%"},  {0.12345, "12.3%"},
      {0.25, "25.0%"},          {1.0, "100.0%"}, {1.5, "150.0%"}, {std::nan(""), "\u2014"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_share(c.share), c.text) << c.share.value_or(-1);
}

}  // namespace
}  // namespace usage_stats::metrics
