// Any bytes as a price table document. Nothing may crash or hang: a table
// that reads answers lookups, knows and costs for each of its own model
// names (billed_as loops included) and for a few reported forms of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "usage_stats/prices/price_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = usage_stats::prices::PriceTable::parse(text);
  if (!table) return 0;
  usage_stats::facts::Call call;
  call.counts = {.input = 1000, .output = 10, .cache_read = 5, .cache_write_short = 1, .cache_write_long = 1};
  call.context_tokens = 300000;
  call.speed = "fast";
  call.service_tier = "flex";
  call.web_search_requests = 1;
  for (const auto& row : table->models) {
    for (const std::string& name : {row.model, row.model + "x", "  " + row.model + "[1m]"}) {
      for (int64_t at : {int64_t{0}, int64_t{1'800'000'000'000}, INT64_MIN, INT64_MAX}) {
        const auto* found = table->entry(name, at);
        if (found != nullptr && found->billed_as) std::abort();
        if (found != nullptr && !table->knows(name)) std::abort();
        call.model = name;
        call.at_ms = at;
        (void)table->cost(call);
      }
    }
  }
  return 0;
}
