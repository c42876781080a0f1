#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "usage_stats/prices/price_table.h"

namespace usage_stats::prices {

PriceTable PriceTable::bundled() {
  auto table = parse(bundled_text());
  if (!table) {
    // The text is part of the program; only a broken build gets here.
    fmt::print(stderr, "prices.json parses: {}\n", table.error().text());
    std::abort();
  }
  return std::move(*table);
}

}  // namespace usage_stats::prices
