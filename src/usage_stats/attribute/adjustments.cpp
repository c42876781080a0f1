/*
 * Turns each Claude Code run total into adjustment calls for the tokens the parsed calls do not
 * account for. A total first passes the checked gate; one that fails is only counted as unchecked.
 * Then the vendor's counts and the parsed calls are both summed by base model, compared count by
 * count, and a model that is short gets one call. Totals are handled independently of each other,
 * and each checked total that has models scans the whole list of calls again. Sums stop at the top
 * of their range and differences stop at zero.
 */
#include "usage_stats/attribute/adjustments.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "usage/meter/meter.h"
#include "usage_stats/attribute/ms_arithmetic.h"

namespace usage_stats::attribute {
namespace {

using facts::Call;
using facts::Counts;
using facts::VendorTotal;

bool is_claude(const facts::AgentWord& agent) { return agent.agent == usage::Agent::ClaudeCode; }

// Vendor counts can be anything; a sum that would wrap stays at the top.
uint64_t add_capped(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? UINT64_MAX : out;
}

void add(Counts& to, const Counts& c) {
  to.input = add_capped(to.input, c.input);
  to.output = add_capped(to.output, c.output);
  to.cache_read = add_capped(to.cache_read, c.cache_read);
  to.cache_write_short = add_capped(to.cache_write_short, c.cache_write_short);
  to.cache_write_long = add_capped(to.cache_write_long, c.cache_write_long);
  to.cache_write_unknown = add_capped(to.cache_write_unknown, c.cache_write_unknown);
  to.reasoning = add_capped(to.reasoning, c.reasoning);
}

uint64_t cache_writes(const Counts& c) {
  return add_capped(add_capped(c.cache_write_short, c.cache_write_long), c.cache_write_unknown);
}

uint64_t short_of(uint64_t vendor, uint64_t parsed) { return vendor > parsed ? vendor - parsed : 0; }

// Both ends of a period count as inside, but neighbouring periods are not joined: with periods 0
// to 5000 and 6000 onwards, a run from 1000 to 5500 fails. A start of 0 stands for no start, and a
// start equal to rolled_up_through passes.
bool checked(const VendorTotal& total, std::span<const EnabledPeriod> periods, int64_t rolled_up_through) {
  if (total.run_start_ms == 0 || total.run_start_ms < rolled_up_through) return false;
  return std::ranges::any_of(periods, [&](const EnabledPeriod& p) {
    return p.first <= total.run_start_ms && (!p.second || *p.second >= total.at_ms);
  });
}

// The parsed counts of a run, by base model ("" for calls without a model).
std::unordered_map<std::string, Counts> parsed_in(const VendorTotal& total, std::span<const Call> calls) {
  // A run from 10000 to 20000 takes calls from 5000 to 25000, both ends included. Saturating keeps
  // the bounds valid for times near the ends of int64_t.
  const int64_t from = internal::add_saturating(total.run_start_ms, -kRunSlackMs);
  const int64_t to = internal::add_saturating(total.at_ms, kRunSlackMs);
  std::unordered_map<std::string, Counts> parsed;
  for (const Call& c : calls) {
    // Adjustments must stay out: counted as parsed, an earlier adjustment would hide the very
    // shortfall it stands for.
    if (!is_claude(c.agent) || c.kind == facts::Kind::Adjustment || c.session != total.session) continue;
    if (c.at_ms < from || c.at_ms > to) continue;
    add(parsed[std::string(usage::meter::base_model(c.model.value_or("")))], c.counts);
  }
  return parsed;
}

// The missing cache writes, shared between short and long as the parsed
// calls shared them, else all of unknown lifetime.
void split_cache_writes(uint64_t missing, const Counts& parsed, Counts& out) {
  // Taken in 128 bits because the sum of two 64-bit counts can pass 64 bits. Parsed writes of
  // unknown lifetime have no say in the ratio.
  const unsigned __int128 known = static_cast<unsigned __int128>(parsed.cache_write_short) + parsed.cache_write_long;
  if (known == 0) {
    out.cache_write_unknown = missing;
    return;
  }
  out.cache_write_short =
      static_cast<uint64_t>(static_cast<unsigned __int128>(missing) * parsed.cache_write_short / known);
  // The division rounds down and long takes the rest, so the two parts add up to missing exactly:
  // 10 missing at 1 to 2 gives 3 short and 7 long.
  out.cache_write_long = missing - out.cache_write_short;
}

Call adjustment_call(const VendorTotal& total, const std::string& model, const Counts& counts) {
  Call call;
  // The key leaves out at_ms, so two totals for the same session, run start and model give calls
  // with the same key.
  call.key = fmt::format("adj:{}:{}:{}", total.session, total.run_start_ms, model);
  call.agent = usage::Agent::ClaudeCode;
  call.session = total.session;
  call.model = model;
  call.at_ms = total.at_ms;
  call.counts = counts;
  call.status = facts::Status::Ok;
  call.kind = facts::Kind::Adjustment;
  return call;
}

}  // namespace

Adjustments adjustments(std::span<const VendorTotal> totals, std::span<const Call> calls,
                        std::span<const EnabledPeriod> periods, int64_t rolled_up_through) {
  Adjustments out;
  for (const VendorTotal& total : totals) {
    if (!is_claude(total.agent)) continue;
    if (!checked(total, periods, rolled_up_through)) {
      ++out.unchecked_runs;
      continue;
    }
    std::map<std::string, Counts> vendor;  // by bytes of the base model
    for (const auto& m : total.models) add(vendor[std::string(usage::meter::base_model(m.model))], m.counts);
    // A checked total without models adds nothing, not even to unchecked_runs.
    if (vendor.empty()) continue;

    const auto parsed = parsed_in(total, calls);
    for (const auto& [model, v] : vendor) {
      const auto found = parsed.find(model);
      const Counts p = found == parsed.end() ? Counts{} : found->second;
      Counts missing;
      missing.input = short_of(v.input, p.input);
      missing.output = short_of(v.output, p.output);
      missing.cache_read = short_of(v.cache_read, p.cache_read);
      // Cache writes are compared as one sum, since the two sides may label lifetimes differently:
      // 40 unknown against 10 short and 30 long leaves nothing missing. Reasoning is not compared
      // at all.
      const uint64_t missing_writes = short_of(cache_writes(v), cache_writes(p));
      if (missing.input == 0 && missing.output == 0 && missing.cache_read == 0 && missing_writes == 0) continue;
      split_cache_writes(missing_writes, p, missing);
      out.calls.push_back(adjustment_call(total, model, missing));
    }
  }
  return out;
}

}  // namespace usage_stats::attribute
