/*
 * Makes a node's numbers fit to be written and marks incoming terminals whose launch the user must
 * confirm first.
 */
#include "model/node.h"

#include <cmath>

namespace model::node {

bool is_finite(const StoredNode& node) {
  return std::isfinite(node.x) && std::isfinite(node.y) && std::isfinite(node.width) && std::isfinite(node.height);
}

void make_finite(StoredNode& node) {
  node.x = internal::finite_or(node.x, 0.0f);
  node.y = internal::finite_or(node.y, 0.0f);
  node.width = internal::finite_or(node.width, 0.0f);
  node.height = internal::finite_or(node.height, 0.0f);
  for (StoredPoint& point : node.stroke_points) make_finite(point);
}

bool carries_launch_risk(const StoredNode& node) {
  // Launch settings left on a node of another kind do not count.
  if (node.kind != NodeKind::Terminal) return false;
  const bool custom = node.agent_preset && node.agent_preset->is_custom();
  return custom || !node.agent_launch.extra.empty() || node.agent_launch.skip_permissions;
}

size_t mark_foreign(std::vector<StoredNode>& nodes) {
  size_t marked = 0;
  for (StoredNode& node : nodes) {
    if (!carries_launch_risk(node)) continue;
    // Only raised, never cleared: a node without risk keeps the value it came with, and one
    // already marked is counted again.
    node.confirm_launch = true;
    ++marked;
  }
  return marked;
}

}  // namespace model::node
