/*
 * Orders breakdown rows by token count and folds those past the eighth into one, working on its
 * own copy of the list.
 */
#include "korvale-desktop/statistics/views/ranking.h"

#include <algorithm>

namespace korvale_desktop::statistics::views {

namespace {
constexpr size_t kShown = 8;
}

std::vector<Ranked> top(std::vector<Ranked> rows) {
  if (rows.size() < 2) return rows;
  std::stable_sort(rows.begin(), rows.end(), [](const Ranked& a, const Ranked& b) {
    const uint64_t ta = a.amount.tokens(), tb = b.amount.tokens();
    if (ta != tb) return ta > tb;
    return a.label < b.label;
  });
  if (rows.size() <= kShown) return rows;
  Ranked other{.label = "Other", .amount = {}};
  // Summed before `resize` drops these rows, so no usage is lost.
  for (size_t i = kShown; i < rows.size(); ++i) other.amount += rows[i].amount;
  rows.resize(kShown);
  // Appended after sorting, so it stays last even with the largest sum.
  rows.push_back(std::move(other));
  return rows;
}

}  // namespace korvale_desktop::statistics::views
