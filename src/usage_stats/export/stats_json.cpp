/*
 * Builds the stats.json document as a tree in memory. table_of walks each record's fields visitor,
 * which gives its object the names and order of the CSV columns, and value_of picks the JSON form
 * by the value's C++ type. Numbers and flags stay typed here, where the CSV turns them into text.
 * A cost that is not finite is put into the tree unchecked; the error comes when write_all prints
 * the tree, before it creates any folder.
 */
#include "usage_stats/export/stats_json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "usage_stats/time/iso_utc.h"

namespace usage_stats::exports {
namespace {

// What a reader of the files needs to know of each figure; the texts are
// shown to users as they stand.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kDefinitions = {{
    {"cost_usd",
     "Cost at API list prices from the bundled price table; empty when the model, speed, region or tier has no "
     "list price."},
    {"input", "Prompt tokens not read from or written to the cache."},
    {"output", "Generated tokens, thinking included."},
    {"cache_read", "Prompt tokens read from the cache."},
    {"cache_write", "Prompt tokens written to the cache (5-minute and 1-hour)."},
    {"cache_hit_rate", "cache_read / (input + cache_read + cache_write)."},
    {"waste_share",
     "Tokens and cost of failed, abandoned and superseded bridge tasks, plus interrupted turns of direct "
     "conversations, over the project total."},
    {"rework_share", "Tokens and cost of bridge tasks that redo another (--rework), over the project total."},
    {"no_result", "Bridge tasks whose window the next task closed with no result; counted as finished, shown apart."},
    {"not_in_transcripts", "Tokens Claude Code counted for a run beyond its transcripts (adjustments; task empty)."},
    {"approximate",
     "A task started at delivery (no prompt hook), or a figure where over 5% of tokens are approximate."},
    {"tokens_per_changed_line",
     "Project tokens over lines added plus removed in merged layers; the output-only twin beside it."},
}};

json::Tree value_of(const std::string& text) { return text; }
// Counts stay unsigned integers, as a double cannot hold every whole number above 2^53.
json::Tree value_of(uint64_t count) { return count; }
json::Tree value_of(bool flag) { return flag; }
json::Tree value_of(double value) { return value; }
json::Tree value_of(Ms time) { return time::iso_utc(time.unix_ms); }

// Only an absent value becomes null; a present empty text stays "", a difference the CSV cell
// loses. It stands below the plain overloads because its inner call has to find them.
template <typename T>
json::Tree value_of(const std::optional<T>& value) {
  return value ? value_of(*value) : json::Tree(nullptr);
}

template <Row R>
json::Tree table_of(const std::vector<R>& rows) {
  // Made an array at once, so a table without records prints as [].
  json::Tree out = json::Tree::array();
  for (const R& row : rows) {
    json::Tree object = json::Tree::object();
    // Members are added in visit order. A record that visited one name twice would keep a single
    // member for both.
    row.fields([&](std::string_view name, const auto& value) { object[std::string(name)] = value_of(value); });
    out.push_back(std::move(object));
  }
  return out;
}

}  // namespace

json::Tree stats_json(const Export& e) {
  json::Tree definitions = json::Tree::object();
  for (const auto& [key, text] : kDefinitions) definitions[std::string(key)] = std::string(text);

  // The members print in the order they are assigned below, so moving a line changes the file.
  json::Tree doc = json::Tree::object();
  doc["format"] = 1;
  doc["price_version"] = e.price_version;
  doc["cost_basis"] = "API list prices";
  doc["definitions"] = std::move(definitions);
  doc["calls"] = table_of(e.calls);
  doc["tasks"] = table_of(e.tasks);
  doc["layers"] = table_of(e.layers);
  doc["daily"] = table_of(e.daily);
  return doc;
}

}  // namespace usage_stats::exports
