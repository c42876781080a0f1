#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/error.h"
#include "usage_stats/facts/call.h"

// What a model call costs at the vendors' public list prices.
//
//   const auto table = usage_stats::prices::PriceTable::bundled();  // once, when the store opens
//   if (const auto* row = table.entry("claude-opus-4-8", at_ms)) { ... }
//   std::optional<Priced> priced = table.cost(call);  // nothing: no known cost, never 0
//
// The table is the document prices.json, compiled into the program. Rates
// are US dollars per 1,000,000 tokens; multipliers are plain factors. It is
// immutable once parsed: every operation only reads it, on any thread.
namespace usage_stats::prices {

// The five rates of a row or of its long-context set; absent: unknown.
struct RawRates {
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cache_read;
  std::optional<double> cache_write_short;
  std::optional<double> cache_write_long;
  friend bool operator==(const RawRates&, const RawRates&) = default;
};

// Other rates for calls whose context is larger than `above_prompt_tokens`.
// A rate missing here is unknown even when the row has it.
struct LongContext {
  uint64_t above_prompt_tokens = 0;
  RawRates rates;
  friend bool operator==(const LongContext&, const LongContext&) = default;
};

// Where a vendor's prices were taken from, and when they were last compared.
struct Source {
  std::string vendor;
  std::string url;
  std::string checked;  // year-month-day
  friend bool operator==(const Source&, const Source&) = default;
};

struct Vendor {
  // Short first ("5m", "1h"): what cache_write_short and _long stand for.
  std::vector<std::string> cache_lifetimes;
  std::optional<double> web_search_per_1k;
  std::optional<double> web_fetch_per_1k;
  std::map<std::string, double> inference_geo;  // multiplier per region
  std::map<std::string, double> service_tier;   // for tiers a row does not list
  friend bool operator==(const Vendor&, const Vendor&) = default;
};

// One price row. `model` is in normalised form.
struct ModelPrice {
  std::string model;
  std::string vendor;
  RawRates rates;
  std::optional<uint64_t> context_window;  // carried, not priced
  bool prefix = false;                     // also prices names that begin with `model`
  std::optional<std::string> valid_from;   // first UTC day it applies
  std::optional<std::string> valid_until;  // last UTC day it applies, whole day included
  std::optional<std::string> billed_as;    // priced as that model; own rates never used
  std::optional<LongContext> long_context;
  std::map<std::string, double> speed;
  // Null: the model is not offered in that tier.
  std::map<std::string, std::optional<double>> service_tier;
  std::map<std::string, std::optional<double>> service_tier_long;  // consulted first at long-context rates

  // Whether the row applies at `at_ms`. A day that does not parse sets no bound.
  bool holds(int64_t at_ms) const;

  friend bool operator==(const ModelPrice&, const ModelPrice&) = default;
};

// A computed cost, with the version of the table that priced it.
struct Priced {
  std::string price_version;
  double cost_usd = 0;
  friend bool operator==(const Priced&, const Priced&) = default;
};

struct PriceTable {
  std::string version;
  std::vector<Source> sources;
  std::map<std::string, Vendor> vendors;
  std::vector<ModelPrice> models;  // first fitting row wins
  // Known to have no list price. No lookup reads it: such names find no row.
  std::vector<std::string> unknown_on_purpose;

  // The built-in table. A build whose prices.json does not parse stops here
  // with "prices.json parses".
  static PriceTable bundled();
  // A table document. A required key missing, a key given twice in a record
  // or a value of the wrong type refuses the whole document; unknown keys
  // are skipped; in name-keyed objects a name given twice keeps its last value.
  static std::expected<PriceTable, json::Error> parse(std::string_view text);

  // The row that prices a call of `model` made at `at_ms`, following
  // billed_as redirections; never a row with billed_as. Nothing: no price.
  // The pointer lives as long as the table.
  const ModelPrice* entry(std::string_view model, int64_t at_ms) const;
  // Whether any row could ever price `model`, whatever its days and billed_as.
  bool knows(std::string_view model) const;
  // The cost of one call at list prices; nothing when any rate or multiplier
  // it needs is not listed. A computed zero is a real zero.
  std::optional<Priced> cost(const facts::Call& call) const;

  friend bool operator==(const PriceTable&, const PriceTable&) = default;
};

// The text a reported model name is looked up under: without a bracketed
// suffix, trimmed, ASCII lower case, and for "claude-" names points as hyphens.
std::string normalise(std::string_view model);

// True for no tier, "standard" and "default": no service-tier multiplier.
bool standard(const std::optional<std::string>& tier);

// The embedded prices.json, byte for byte.
std::string_view bundled_text();

}  // namespace usage_stats::prices
