// Finding the row that prices a model name at a moment.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/text/utf8.h"
#include "usage/meter/meter.h"
#include "usage/time/rfc3339.h"
#include "usage_stats/prices/price_table.h"

namespace usage_stats::prices {
namespace {

constexpr int64_t kDayMs = 86'400'000;

// A billed_as chain longer than this is taken for a loop the visited list
// missed; the built-in table's chains have one step.
constexpr int kMaxRedirections = 8;

std::optional<int64_t> day_start(const std::optional<std::string>& day) {
  if (!day) return std::nullopt;
  return usage::time::parse_rfc3339_ms(*day + "T00:00:00Z");
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The row the table's order picks for `key`, redirections not yet followed.
const ModelPrice* candidate(const std::vector<ModelPrice>& rows, const std::string& key, int64_t at_ms) {
  const bool exact = std::ranges::any_of(rows, [&](const ModelPrice& r) { return r.model == key; });
  if (exact) {
    // Prefix rows are not tried once the name has rows of its own.
    for (const auto& r : rows) {
      if (r.model == key && r.holds(at_ms)) return &r;
    }
    return nullptr;
  }
  size_t longest = 0;
  bool any = false;
  for (const auto& r : rows) {
    if (r.prefix && starts_with(key, r.model)) {
      longest = std::max(longest, r.model.size());
      any = true;
    }
  }
  if (!any) return nullptr;
  // Only the longest prefix counts; a shorter one is not tried when it fails.
  for (const auto& r : rows) {
    if (r.prefix && r.model.size() == longest && starts_with(key, r.model) && r.holds(at_ms)) return &r;
  }
  return nullptr;
}

}  // namespace

std::string normalise(std::string_view model) {
  std::string out(text::trim(usage::meter::base_model(model)));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (out.size() >= 7 && out.starts_with("claude-")) std::ranges::replace(out, '.', '-');
  return out;
}

bool ModelPrice::holds(int64_t at_ms) const {
  if (auto from = day_start(valid_from); from && at_ms < *from) return false;
  if (auto until = day_start(valid_until); until && at_ms >= *until + kDayMs) return false;
  return true;
}

const ModelPrice* PriceTable::entry(std::string_view model, int64_t at_ms) const {
  std::string key = normalise(model);
  std::vector<std::string> visited;
  for (int step = 0; step <= kMaxRedirections; ++step) {
    const ModelPrice* row = candidate(models, key, at_ms);
    if (row == nullptr || !row->billed_as) return row;
    visited.push_back(std::move(key));
    key = normalise(*row->billed_as);
    // A name already on the chain (itself included) prices nothing.
    if (std::ranges::find(visited, key) != visited.end()) return nullptr;
  }
  return nullptr;
}

bool PriceTable::knows(std::string_view model) const {
  const std::string key = normalise(model);
  return std::ranges::any_of(
      models, [&](const ModelPrice& r) { return r.model == key || (r.prefix && starts_with(key, r.model)); });
}

}  // namespace usage_stats::prices
