/*
 * Prices hand-built calls through PriceTable::cost and compares the results with dollar figures
 * worked out beforehand, or with no cost at all. Tests of the bundled table share one parsed copy,
 * while two tests parse a tiny document of their own and so do not depend on the bundled prices.
 * Helpers build a plain call at a fixed moment, and a test then changes the fields its rule
 * concerns. The expected figures belong to one version of the bundled table, so a new version
 * means going over both the version text and the figures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "usage/time/rfc3339.h"
#include "usage_stats/prices/price_table.h"

namespace usage_stats::prices {
namespace {

// Parsed on first use and kept for the whole run; it is const, so no test can change the prices
// another one sees.
const PriceTable& table() {
  static const PriceTable t = PriceTable::bundled();
  return t;
}

// The result is dereferenced unchecked, so the text must be a valid RFC 3339 time.
int64_t at(const char* text) { return *usage::time::parse_rfc3339_ms(text); }

// The moment is fixed because rows can be dated: the same name may find another row, or none, on
// another day. Tests about dates overwrite at_ms.
facts::Call call(std::string model, facts::Counts counts) {
  facts::Call c;
  c.key = "k";
  c.model = std::move(model);
  c.at_ms = at("2026-11-27T10:00:00Z");
  c.counts = counts;
  return c;
}

facts::Counts tokens(uint64_t input, uint64_t output) { return {.input = input, .output = output}; }

// What a cost that is known should come to, compared to the cent the way a
// report rounds it, and to a few ulps besides.
void expect_cost(const std::optional<Priced>& priced, double dollars, const std::string& what) {
  // ASSERT leaves this helper but not its caller, so a loop over cases goes on after a call
  // without a cost.
  ASSERT_TRUE(priced.has_value()) << what << ": no cost";
  EXPECT_EQ(priced->price_version, "2026-11-26.2") << what;
  // Small figures need the second check: 0.00145 dollars is 0.145 cents, which rounds to 0 like
  // any other tiny cost.
  EXPECT_EQ(std::llround(priced->cost_usd * 100), std::llround(dollars * 100)) << what;
  // The tolerance is relative, so an expected cost of 0 must be met exactly.
  EXPECT_NEAR(priced->cost_usd, dollars, std::abs(dollars) * 1e-12) << what;
}

TEST(CallCost, AKnownClaudeModelToTheCent) {
  facts::Call c =
      call("claude-opus-4-8", {.input = 1'000, .output = 500, .cache_read = 20'000, .cache_write_short = 3'000});
  expect_cost(table().cost(c), 0.04625, "base");

  // A day of heavy use: the cents must add up as the vendor's bill would.
  facts::Call heavy = call("claude-sonnet-4-6", {.input = 2'000'000,
                                                 .output = 350'000,
                                                 .cache_read = 41'000'000,
                                                 .cache_write_short = 1'200'000,
                                                 .cache_write_long = 300'000});
  // 6 + 5.25 + 12.3 + 4.5 + 1.8
  expect_cost(table().cost(heavy), 29.85, "heavy");

  // Speed and region factors multiply one after the other: 0.04625 * 2.0 * 1.1 = 0.10175.
  c.speed = "fast";
  c.inference_geo = "us";
  expect_cost(table().cost(c), 0.04625 * 2.0 * 1.1, "fast in the us");
}

TEST(CallCost, ModelsWithoutAPriceHaveNoCost) {
  // The name "gpt-5.5" has a price in the cases further down, so "gpt-5.5-2026" checks that a
  // longer name does not inherit it.
  for (const char* model : {"codex-auto-review", "<synthetic>", "copilot-search-a", "gpt-5.5-2026", "unheard-of"}) {
    EXPECT_EQ(table().cost(call(model, tokens(1000, 1000))), std::nullopt) << model;
  }
  facts::Call no_model = call("x", tokens(1000, 1000));
  no_model.model.reset();
  EXPECT_EQ(table().cost(no_model), std::nullopt);
}

TEST(CallCost, AZeroCallIsAKnownZero) {
  // Zero counts skip their rates and sum to 0, which must stay distinct from nothing, the answer
  // for an unknown cost.
  auto priced = table().cost(call("claude-opus-4-8", {}));
  ASSERT_TRUE(priced.has_value());
  EXPECT_EQ(priced->cost_usd, 0.0);
  EXPECT_EQ(priced->price_version, "2026-11-26.2");
}

// One case per rule of the computation: what the call says beside its
// model and tokens, and the cost it comes to (nothing: unknown).
struct Case {
  const char* what;
  facts::Call call;
  std::optional<double> cost;
};

// Takes the call by value, so a base call can serve many cases without one case's change leaking
// into the next.
template <typename F>
facts::Call with(facts::Call c, F change) {
  change(c);
  return c;
}

TEST(CallCost, EveryNeededRateAndMultiplierMustBeListed) {
  const facts::Call opus47 = call("claude-opus-4-7", tokens(1000, 1000));  // 0.03
  // Has 150,000 input tokens but no context size. The long rates depend on context_tokens alone,
  // so this costs 0.0155 until a case sets that field, and 0.0775 afterwards.
  const facts::Call haiku = call("claude-haiku-5-5", tokens(150'000, 1'000));
  // Costs 0.035 at base rates; the priority case expects 0.0875, a factor of 2.5.
  const facts::Call gpt55 = call("gpt-5.5", tokens(1000, 1000));
  // Flex is priced at half of this, 0.000725, by the vendor's factor, since the row does not list
  // that tier. For "fast" a null in the row ends the search before the vendor is asked.
  const facts::Call nano = call("gpt-5.4-nano", tokens(1000, 1000));             // 0.00145
  const facts::Call gemini = call("gemini-3.5-flash-lite", tokens(1000, 1000));  // 0.0028
  // Without tokens the cost is the web fees alone: 3 searches for 0.03 make 0.01 each.
  const facts::Call bare = call("claude-opus-4-8", {});
  const std::vector<Case> cases = {
      {"no speed listed for the row", with(opus47, [](auto& c) { c.speed = "fast"; }), std::nullopt},
      {"standard speed", with(opus47, [](auto& c) { c.speed = "standard"; }), 0.03},
      {"default is a speed like any other", with(opus47, [](auto& c) { c.speed = "default"; }), std::nullopt},
      {"long context above the threshold", with(haiku, [](auto& c) { c.context_tokens = 150'000; }), 0.0775},
      {"a context of exactly the threshold",
       with(call("claude-haiku-5-5", tokens(100'000, 1'000)), [](auto& c) { c.context_tokens = 100'000; }), 0.0105},
      {"no context size: base rates", haiku, 0.0155},
      {"priority tier", with(gpt55, [](auto& c) { c.service_tier = "priority"; }), 0.0875},
      {"priority not offered at long context",
       with(gpt55,
            [](auto& c) {
              // At long-context rates service_tier_long is asked first, and a null there settles
              // the matter even though the same tier has a factor at base rates.
              c.service_tier = "priority";
              c.context_tokens = 300'000;
            }),
       std::nullopt},
      {"flex at long context takes the vendor's factor",
       with(gpt55,
            [](auto& c) {
              // Here the search runs past both maps of the row and ends at the vendor's factor,
              // which then multiplies the long-context rates.
              c.service_tier = "flex";
              c.context_tokens = 300'000;
            }),
       0.0275},
      {"no cache-write rates", with(gpt55, [](auto& c) { c.counts.cache_write_short = 1; }), std::nullopt},
      {"no long cache-write rate", with(gpt55, [](auto& c) { c.counts.cache_write_long = 1; }), std::nullopt},
      {"the row's tiers do not list flex", with(nano, [](auto& c) { c.service_tier = "flex"; }), 0.000725},
      {"the row says fast is not offered", with(nano, [](auto& c) { c.service_tier = "fast"; }), std::nullopt},
      {"tier default", with(opus47, [](auto& c) { c.service_tier = "default"; }), 0.03},
      {"tier standard", with(gemini, [](auto& c) { c.service_tier = "standard"; }), 0.0028},
      {"an Anthropic tier", with(opus47, [](auto& c) { c.service_tier = "priority"; }), std::nullopt},
      {"region global", with(opus47, [](auto& c) { c.inference_geo = "global"; }), 0.03},
      {"region not_available", with(gpt55, [](auto& c) { c.inference_geo = "not_available"; }), 0.035},
      {"empty region", with(gemini, [](auto& c) { c.inference_geo = ""; }), 0.0028},
      {"region us on Anthropic", with(opus47, [](auto& c) { c.inference_geo = "us"; }), 0.033},
      {"another Anthropic region", with(opus47, [](auto& c) { c.inference_geo = "eu"; }), std::nullopt},
      {"region us on OpenAI", with(gpt55, [](auto& c) { c.inference_geo = "us"; }), std::nullopt},
      {"a region on Google", with(gemini, [](auto& c) { c.inference_geo = "eu"; }), std::nullopt},
      {"web searches", with(bare, [](auto& c) { c.web_search_requests = 3; }), 0.03},
      {"web fetches at a listed zero", with(bare, [](auto& c) { c.web_fetch_requests = 5; }), 0.0},
      {"web fees are not multiplied",
       with(bare,
            [](auto& c) {
              // One search adds 0.01 to a token cost already doubled to 0.01, giving 0.02;
              // doubling the fee as well would give 0.03.
              c.counts.input = 1000;
              c.speed = "fast";
              c.web_search_requests = 1;
            }),
       0.02},
      {"OpenAI lists no fetch rate", with(call("gpt-6-sol", tokens(1, 1)), [](auto& c) { c.web_fetch_requests = 1; }),
       std::nullopt},
      {"Google lists no search rate", with(gemini, [](auto& c) { c.web_search_requests = 1; }), std::nullopt},
      {"cache writes of unknown lifetime", with(call("claude-opus-4-8", {.cache_write_unknown = 1}), [](auto&) {}),
       std::nullopt},
      {"reasoning costs nothing of its own", with(opus47, [](auto& c) { c.counts.reasoning = 1'000'000; }), 0.03},
      {"a billed_as row with no rates of its own",
       with(call("gemini-2.5-pro", tokens(1'000'000, 0)), [](auto& c) { c.at_ms = at("2026-12-01T00:00:00Z"); }), 0.75},
  };
  for (const auto& c : cases) {
    const auto priced = table().cost(c.call);
    if (c.cost) {
      expect_cost(priced, *c.cost, c.what);
    } else {
      // The message is evaluated only when the check fails, which is when priced holds a value to
      // read.
      EXPECT_EQ(priced, std::nullopt) << c.what << ": " << priced->cost_usd;
    }
  }
}

// The first moment is noon on the old row's last day, which still counts because valid_until
// covers the whole day. The last is exactly midnight UTC, where a new day's row already applies.
TEST(CallCost, DatedRowsPriceByTheCallsDay) {
  facts::Call c = call("gemini-2.5-pro", tokens(1'000'000, 0));
  const std::vector<std::pair<const char*, double>> days = {
      {"2026-11-30T12:00:00Z", 1.25}, {"2026-12-01T12:00:00Z", 0.75}, {"2027-01-01T00:00:00Z", 1.5}};
  for (const auto& [day, dollars] : days) {
    c.at_ms = at(day);
    expect_cost(table().cost(c), dollars, day);
  }
  c.context_tokens = 300'000;  // long-context rates on the old row only
  // The loop left the call on the last of its days, so the day is set back to reach the old row
  // again.
  c.at_ms = at("2026-11-30T12:00:00Z");
  expect_cost(table().cost(c), 2.5, "long context");
}

// An unlisted vendor does not prevent a price: 1,000,000 tokens at a rate of 1 cost 1.0. A call
// fails only once it needs something a vendor would supply, here a tier factor or a search fee.
TEST(CallCost, AVendorTheTableDoesNotListHasNoRatesOrMultipliers) {
  auto t = PriceTable::parse(
      R"({"version":"t9","sources":[],"vendors":{},"models":[{"model":"m","vendor":"gone","input":1,"output":1,"cache_read":1}]})");
  ASSERT_TRUE(t.has_value());
  auto plain = t->cost(call("m", tokens(1'000'000, 0)));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->cost_usd, 1.0);
  EXPECT_EQ(plain->price_version, "t9");
  EXPECT_EQ(t->cost(with(call("m", tokens(1, 0)), [](auto& c) { c.service_tier = "flex"; })), std::nullopt);
  EXPECT_EQ(t->cost(with(call("m", tokens(1, 0)), [](auto& c) { c.web_search_requests = 1; })), std::nullopt);
}

// The row lacks cache_read. Input, output and cache-read rates are required before any count is
// looked at, so the rule that a zero count needs no rate does not help here; it matters for the
// cache-write rates.
TEST(CallCost, MissingBaseRatesLeaveNoCostEvenForNoTokens) {
  auto t = PriceTable::parse(
      R"({"version":"t","sources":[],"vendors":{},"models":[{"model":"m","vendor":"v","input":1,"output":1}]})");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->cost(call("m", {})), std::nullopt);
}

TEST(CallCost, StandardTiers) {
  EXPECT_TRUE(standard(std::nullopt));
  EXPECT_TRUE(standard("standard"));
  EXPECT_TRUE(standard("default"));
  // The comparison is exact, so a tier in another letter case needs a listed multiplier.
  EXPECT_FALSE(standard("Standard"));
  EXPECT_FALSE(standard(""));
}

}  // namespace
}  // namespace usage_stats::prices
