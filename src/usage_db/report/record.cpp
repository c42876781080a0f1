/*
 * Adds one row's amount to the grand total, to each breakdown that add() keeps and to the totals
 * its class and rework flag select, making map entries as new keys appear.
 */
#include "usage_db/report/record.h"

namespace usage_db::report {

void plus(ByText& map, std::string_view key, const Amount& amount) {
  auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(std::string(key), amount);
    return;
  }
  it->second += amount;
}

void Folded::add(const FoldRow& row) {
  const Amount& a = row.amount;
  plus(by_day, row.day, a);
  plus(by_role, row.role, a);
  plus(by_class, row.status_class, a);
  internal::entry<2>(by_model, {row.agent, row.model}) += a;
  LayerSum& layer = internal::entry<2>(by_layer, {row.project, row.layer});
  layer.amount += a;
  layer.approx_tokens += row.approx_tokens;
  internal::entry<3>(layer_roles, {row.project, row.layer, row.role}) += a.tokens();
  total += a;
  approx_tokens += row.approx_tokens;
  // The match is exact: "ok", "none" or an unknown word grows no class total here, yet still
  // counts in by_class and total.
  if (row.status_class == "waste") {
    waste += a;
  } else if (row.status_class == "direct") {
    direct += a;
  } else if (row.status_class == "no_result") {
    no_result += a;
  } else if (row.status_class == "adjustment") {
    adjustment += a;
  }
  if (row.is_rework) rework += a;
}

}  // namespace usage_db::report
