// Reading a price table document. The document writes a row's five rates
// directly in the row object (and in its long_context object), so it is
// read through flat wire records here and then put into the nested types.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "usage_stats/prices/price_table.h"

namespace usage_stats::prices {
namespace {

// A name-keyed object where a name given twice keeps its last value: the
// plain map codec refuses repeats, which a hand-edited table may hold.
template <typename T>
struct LastWins {
  // Ordered by name, and moved as a plain map into the public types by parse().
  std::map<std::string, T> items;
};

// Rates are optional so that a missing one stays absent instead of becoming a price of zero. The
// threshold has no such way out: a long_context object must state it.
struct LongContextWire {
  uint64_t above_prompt_tokens = 0;
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cache_read;
  std::optional<double> cache_write_short;
  std::optional<double> cache_write_long;
};

struct VendorWire {
  std::vector<std::string> cache_lifetimes;
  std::optional<double> web_search_per_1k;
  std::optional<double> web_fetch_per_1k;
  LastWins<double> inference_geo;
  LastWins<double> service_tier;
};

// A row must give its model and vendor; everything else is optional or has a default. The rates
// stay flat here, as in the document, and parse() gathers them into RawRates.
struct ModelPriceWire {
  std::string model;
  std::string vendor;
  std::optional<double> input;
  std::optional<double> output;
  std::optional<double> cache_read;
  std::optional<double> cache_write_short;
  std::optional<double> cache_write_long;
  std::optional<uint64_t> context_window;
  bool prefix = false;
  std::optional<std::string> valid_from;
  std::optional<std::string> valid_until;
  std::optional<std::string> billed_as;
  std::optional<LongContextWire> long_context;
  LastWins<double> speed;
  // The optional inside the map keeps two cases apart: a tier listed as null ends the multiplier
  // search with no cost, while a tier not listed lets it go on to the next map.
  LastWins<std::optional<double>> service_tier;
  LastWins<std::optional<double>> service_tier_long;
};

struct TableWire {
  std::string version;
  std::vector<Source> sources;
  LastWins<VendorWire> vendors;
  // A vector keeps the document's order, which lookup relies on: among rows that fit equally, the
  // first one wins.
  std::vector<ModelPriceWire> models;
  std::vector<std::string> unknown_on_purpose;
};

}  // namespace
}  // namespace usage_stats::prices

// This specialisation and the Describe ones below must come before parse(), whose
// json::read<TableWire> instantiates them.
template <typename T>
struct json::Codec<usage_stats::prices::LastWins<T>> {
  static constexpr bool may_fail = Codec<T>::may_fail;
  static std::string expecting() { return "a map"; }
  static void read(Reader& r, NodeId id, usage_stats::prices::LastWins<T>& out) {
    const Node& n = r.node(id);
    if (n.kind != Kind::Object) r.invalid_type(id, expecting());
    // Drops whatever the target held, so the result comes from this object alone.
    out.items.clear();
    // An object's first key is the node right after it, and each value is the node right after its
    // key.
    NodeId key = id + 1;
    for (uint32_t k = 0; k < n.count; ++k) {
      const NodeId value = key + 1;
      std::string name(r.text(key));
      // A fresh item for each pair makes a repeated name replace the earlier value whole. Were a
      // vendor given twice and the item reused, fields from the first could survive in the second.
      T item{};
      Codec<T>::read(r, value, item);
      // Plain insert or emplace would keep the first value of a repeated name instead of the last.
      out.items.insert_or_assign(std::move(name), std::move(item));
      // The next key is found through the value's own link, because a nested value, such as a
      // vendor object, takes up more nodes than one.
      key = r.node(value).next;
    }
  }
  static void write(Writer& w, const usage_stats::prices::LastWins<T>& v) {
    Codec<std::map<std::string, T>>::write(w, v.items);
  }
};

template <>
struct json::Describe<usage_stats::prices::Source> {
  using T = usage_stats::prices::Source;
  static constexpr auto record = json::record<T>("Source", json::field("vendor", &T::vendor),
                                                 json::field("url", &T::url), json::field("checked", &T::checked));
};

template <>
struct json::Describe<usage_stats::prices::LongContextWire> {
  using T = usage_stats::prices::LongContextWire;
  static constexpr auto record = json::record<T>(
      "LongContext", json::field("above_prompt_tokens", &T::above_prompt_tokens), json::field("input", &T::input),
      json::field("output", &T::output), json::field("cache_read", &T::cache_read),
      json::field("cache_write_short", &T::cache_write_short), json::field("cache_write_long", &T::cache_write_long));
};

template <>
struct json::Describe<usage_stats::prices::VendorWire> {
  using T = usage_stats::prices::VendorWire;
  // Default lets a key that is not optional be left out, keeping the member's initial value. The
  // two web rates need no such mark, being optional already.
  static constexpr auto record = json::record<T>(
      "Vendor", json::field("cache_lifetimes", &T::cache_lifetimes, json::Default),
      json::field("web_search_per_1k", &T::web_search_per_1k), json::field("web_fetch_per_1k", &T::web_fetch_per_1k),
      json::field("inference_geo", &T::inference_geo, json::Default),
      json::field("service_tier", &T::service_tier, json::Default));
};

template <>
struct json::Describe<usage_stats::prices::ModelPriceWire> {
  using T = usage_stats::prices::ModelPriceWire;
  static constexpr auto record = json::record<T>(
      "ModelPrice", json::field("model", &T::model), json::field("vendor", &T::vendor), json::field("input", &T::input),
      json::field("output", &T::output), json::field("cache_read", &T::cache_read),
      json::field("cache_write_short", &T::cache_write_short), json::field("cache_write_long", &T::cache_write_long),
      json::field("context_window", &T::context_window), json::field("prefix", &T::prefix, json::Default),
      json::field("valid_from", &T::valid_from), json::field("valid_until", &T::valid_until),
      json::field("billed_as", &T::billed_as), json::field("long_context", &T::long_context),
      json::field("speed", &T::speed, json::Default), json::field("service_tier", &T::service_tier, json::Default),
      json::field("service_tier_long", &T::service_tier_long, json::Default));
};

template <>
struct json::Describe<usage_stats::prices::TableWire> {
  using T = usage_stats::prices::TableWire;
  // Version, sources, vendors and models must be present, even if empty.
  static constexpr auto record =
      json::record<T>("PriceTable", json::field("version", &T::version), json::field("sources", &T::sources),
                      json::field("vendors", &T::vendors), json::field("models", &T::models),
                      json::field("unknown_on_purpose", &T::unknown_on_purpose, json::Default));
};

namespace usage_stats::prices {

// Works in two steps: the whole text is read into wire records, then these are moved into the
// public types. An error in the first step returns before any table exists, so a caller gets a
// complete table or none.
std::expected<PriceTable, json::Error> PriceTable::parse(std::string_view text) {
  auto wire = json::read<TableWire>(text);
  if (!wire) return std::unexpected(std::move(wire.error()));

  PriceTable table;
  table.version = std::move(wire->version);
  table.sources = std::move(wire->sources);
  table.unknown_on_purpose = std::move(wire->unknown_on_purpose);
  // The names are unique by now, so emplace drops nothing. A name is copied because map keys are
  // const, while the vendor's contents are moved.
  for (auto& [name, v] : wire->vendors.items) {
    table.vendors.emplace(name, Vendor{.cache_lifetimes = std::move(v.cache_lifetimes),
                                       .web_search_per_1k = v.web_search_per_1k,
                                       .web_fetch_per_1k = v.web_fetch_per_1k,
                                       .inference_geo = std::move(v.inference_geo.items),
                                       .service_tier = std::move(v.service_tier.items)});
  }
  table.models.reserve(wire->models.size());
  for (auto& m : wire->models) {
    // The rates are filled by position and share one type, so their order must follow RawRates;
    // two swapped rates would still compile and misprice calls.
    ModelPrice row{.model = std::move(m.model),
                   .vendor = std::move(m.vendor),
                   .rates = {m.input, m.output, m.cache_read, m.cache_write_short, m.cache_write_long},
                   .context_window = m.context_window,
                   .prefix = m.prefix,
                   .valid_from = std::move(m.valid_from),
                   .valid_until = std::move(m.valid_until),
                   .billed_as = std::move(m.billed_as),
                   .long_context = std::nullopt,
                   .speed = std::move(m.speed.items),
                   .service_tier = std::move(m.service_tier.items),
                   .service_tier_long = std::move(m.service_tier_long.items)};
    // Without this object the row stays on its base rates for any context size. Rates missing
    // inside it are passed on as absent, not filled in from the row, so a long call that needs one
    // has no cost.
    if (const auto& lc = m.long_context) {
      row.long_context =
          LongContext{lc->above_prompt_tokens,
                      {lc->input, lc->output, lc->cache_read, lc->cache_write_short, lc->cache_write_long}};
    }
    table.models.push_back(std::move(row));
  }
  return table;
}

}  // namespace usage_stats::prices
