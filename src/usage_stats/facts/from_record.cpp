/*
 * Turns one usage record into at most one fact by visiting the record's variant with FactOf.
 * Samples go on to Call::from_sample, while compactions, vendor totals and uncounted totals are
 * copied field by field here. A nullopt means that the record gives no fact.
 */
#include "usage_stats/facts/from_record.h"

namespace usage_stats::facts {

namespace {

// A vendor's totals tell cache writes without their lifetime.
Counts counts_of(const usage::Tokens& tokens) {
  Counts c;
  c.input = tokens.input;
  c.output = tokens.output;
  c.cache_read = tokens.cache_read;
  c.cache_write_unknown = tokens.cache_write;
  c.reasoning = tokens.reasoning;
  return c;
}

// There is no catch-all overload, so a new alternative in the record's variant that converts to
// none of these types stops the build until its outcome is decided here.
struct FactOf {
  std::optional<Fact> operator()(const usage::UsageSample& s) const {
    if (s.detail.key.empty()) return std::nullopt;
    return Fact(Call::from_sample(s));
  }
  std::optional<Fact> operator()(const usage::SessionCost&) const { return std::nullopt; }
  std::optional<Fact> operator()(const usage::RateLimit&) const { return std::nullopt; }
  std::optional<Fact> operator()(const usage::Compaction& c) const {
    return Fact(CompactionFact{c.key, c.agent, c.session, c.at_ms, c.pre_tokens, c.post_tokens});
  }
  std::optional<Fact> operator()(const usage::VendorTotal& v) const {
    VendorTotal f;
    f.key = v.key;
    f.agent = v.agent;
    f.session = v.session;
    f.run_start_ms = v.run_start_ms;
    f.at_ms = v.at_ms;
    f.models.reserve(v.models.size());
    // Appended in the order given, without sorting or merging: models "b" then "a" stay "b" then
    // "a".
    for (const auto& [model, tokens] : v.models) f.models.push_back({model, counts_of(tokens)});
    // A missing overall total stays missing; it is neither set to zeros nor summed from the
    // models.
    if (v.all) f.all = counts_of(*v.all);
    f.cost_usd = v.cost_usd;
    f.has_unknown_model_cost = v.has_unknown_model_cost;
    f.web_search_requests = v.web_search_requests;
    f.credits_nano = v.credits_nano;
    f.premium_requests = v.premium_requests;
    return Fact(std::move(f));
  }
  std::optional<Fact> operator()(const usage::Uncounted& u) const {
    return Fact(UncountedFact{u.key, u.agent, u.session, u.at_ms, u.total_tokens, UncountedWhy::TotalWithoutBreakdown});
  }
};

}  // namespace

std::optional<Fact> from_record(const usage::Record& record) { return std::visit(FactOf{}, record.value); }

}  // namespace usage_stats::facts
