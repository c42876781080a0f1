/*
 * Folds each relay pass into a queue of waiting task ids per machine, which of() then reads.
 */
#include "korvale-desktop/canvas/machines/tasks_in_flight.h"

#include <algorithm>

#include "bridge_core/federation.h"

namespace korvale_desktop::canvas {

void TasksInFlight::record(const std::vector<bridge_core::relay::Crossed>& crossed) {
  for (const auto& item : crossed) {
    if (item.kind == bridge_core::relay::CrossedKind::Result) {
      const auto task = bridge_core::federation::task_of_result_item(item.id);
      if (!task) continue;
      // A result doesn't say where its task was filed, so every machine is searched.
      for (auto& [machine, ids] : ids_) std::erase(ids, *task);
      std::erase_if(ids_, [](const auto& entry) { return entry.second.empty(); });
      continue;
    }
    // The destination wins over the origin; an item naming neither is skipped.
    const auto& machine = item.to ? item.to : item.from;
    if (!machine) continue;
    auto& ids = ids_[*machine];
    if (std::ranges::find(ids, item.id) != ids.end()) continue;
    ids.push_back(item.id);
    while (ids.size() > kMostTracked) ids.pop_front();
  }
}

const std::deque<std::string>& TasksInFlight::of(const std::string& machine) const {
  // Static, so the returned reference outlives the call.
  static const std::deque<std::string> kNone;
  const auto found = ids_.find(machine);
  return found == ids_.end() ? kNone : found->second;
}

}  // namespace korvale_desktop::canvas
