// The cost of one call from its price row. Every rate and multiplier the
// call needs must be listed; otherwise there is no cost at all, since a
// partial sum would read as a real, too low, figure.

#include <map>
#include <optional>
#include <string>

#include "usage_stats/prices/price_table.h"

namespace usage_stats::prices {
namespace {

const Vendor& vendor_of(const PriceTable& table, const ModelPrice& row) {
  static const Vendor kNone;  // an unlisted vendor: no web rates, regions or tiers
  auto it = table.vendors.find(row.vendor);
  return it == table.vendors.end() ? kNone : it->second;
}

// The cost of `count` tokens at `rate`; a zero count needs no rate.
bool add_term(double& sum, uint64_t count, const std::optional<double>& rate) {
  if (count == 0) return true;
  if (!rate) return false;
  sum += static_cast<double>(count) * *rate;
  return true;
}

// The first map listing the tier decides: a number multiplies, null or no
// map listing it means no known cost.
std::optional<double> tier_multiplier(const ModelPrice& row, const Vendor& vendor, const std::string& tier,
                                      bool long_rates) {
  if (long_rates) {
    if (auto it = row.service_tier_long.find(tier); it != row.service_tier_long.end()) return it->second;
  }
  if (auto it = row.service_tier.find(tier); it != row.service_tier.end()) return it->second;
  if (auto it = vendor.service_tier.find(tier); it != vendor.service_tier.end()) return it->second;
  return std::nullopt;
}

std::optional<double> web_fee(uint64_t requests, const std::optional<double>& per_1k) {
  if (requests == 0) return 0.0;
  if (!per_1k) return std::nullopt;
  return *per_1k * static_cast<double>(requests) / 1000.0;
}

}  // namespace

bool standard(const std::optional<std::string>& tier) { return !tier || *tier == "standard" || *tier == "default"; }

std::optional<Priced> PriceTable::cost(const facts::Call& call) const {
  if (!call.model) return std::nullopt;
  const ModelPrice* row = entry(*call.model, call.at_ms);
  if (row == nullptr) return std::nullopt;
  const Vendor& vendor = vendor_of(*this, *row);

  const bool long_rates =
      row->long_context && call.context_tokens && *call.context_tokens > row->long_context->above_prompt_tokens;
  const RawRates& rates = long_rates ? row->long_context->rates : row->rates;
  if (!rates.input || !rates.output || !rates.cache_read) return std::nullopt;
  // No table lists a rate for cache writes of unknown lifetime.
  if (call.counts.cache_write_unknown > 0) return std::nullopt;

  const facts::Counts& n = call.counts;
  double sum = 0;
  if (!add_term(sum, n.input, rates.input) || !add_term(sum, n.output, rates.output) ||
      !add_term(sum, n.cache_read, rates.cache_read) || !add_term(sum, n.cache_write_short, rates.cache_write_short) ||
      !add_term(sum, n.cache_write_long, rates.cache_write_long)) {
    return std::nullopt;
  }
  double cost = sum / 1'000'000.0;

  if (call.speed && *call.speed != "standard") {
    auto it = row->speed.find(*call.speed);
    if (it == row->speed.end()) return std::nullopt;
    cost *= it->second;
  }
  if (const auto& geo = call.inference_geo; geo && !geo->empty() && *geo != "global" && *geo != "not_available") {
    auto it = vendor.inference_geo.find(*geo);
    if (it == vendor.inference_geo.end()) return std::nullopt;
    cost *= it->second;
  }
  if (!standard(call.service_tier)) {
    auto factor = tier_multiplier(*row, vendor, *call.service_tier, long_rates);
    if (!factor) return std::nullopt;
    cost *= *factor;
  }

  // Web fees are added after the multipliers, which apply to tokens only.
  auto searches = web_fee(call.web_search_requests, vendor.web_search_per_1k);
  auto fetches = web_fee(call.web_fetch_requests, vendor.web_fetch_per_1k);
  if (!searches || !fetches) return std::nullopt;
  cost += *searches;
  cost += *fetches;
  return Priced{version, cost};
}

}  // namespace usage_stats::prices
