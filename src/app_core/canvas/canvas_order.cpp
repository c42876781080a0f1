/*
 * Sorts the nodes by top, then left, cuts the sorted list into rows, and lets the model's
 * reading_order turn the rows into one list of ids.
 */
#include "app_core/canvas/canvas_order.h"

#include <algorithm>
#include <cmath>
#include <compare>

namespace app_core::canvas::order {

std::vector<model::NodeId> reading_order(const model::WorkspaceDocument& document) {
  using model::ids::ReadingEntry;
  std::vector<ReadingEntry> entries;
  for (const model::StoredNode& node : document.nodes) {
    if (node.kind != model::NodeKind::Stroke) entries.push_back(ReadingEntry{node.y, node.x, node.id});
  }
  // IEEE 754 total order, so every input, NaN included, has one order.
  std::stable_sort(entries.begin(), entries.end(), [](const ReadingEntry& a, const ReadingEntry& b) {
    const auto by_y = std::strong_order(a.y, b.y);
    if (by_y != 0) return by_y < 0;
    return std::strong_order(a.x, b.x) < 0;
  });
  std::vector<std::vector<ReadingEntry>> rows;
  for (const ReadingEntry& entry : entries) {
    // Measured from the row's first entry, not its last: tops 0, 20, 40 give {0, 20} and {40}. The
    // negated test makes a NaN difference start a new row.
    if (rows.empty() || !(std::abs(entry.y - rows.back().front().y) <= kRowTolerance)) rows.emplace_back();
    rows.back().push_back(entry);
  }
  return model::ids::reading_order(rows);
}

}  // namespace app_core::canvas::order
