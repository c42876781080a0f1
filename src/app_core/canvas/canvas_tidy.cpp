#include "app_core/canvas/canvas_tidy.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <set>

namespace app_core::canvas::tidy {

namespace {

using model::NodeId;
using model::NodeKind;
using model::StoredConnection;
using model::StoredNode;

constexpr float kGrid = 24;
constexpr float kRowGap = 72;
constexpr float kColumnGap = 96;

float nearest_grid(float v) { return std::round(v / kGrid) * kGrid; }
float ceil_grid(float v) { return std::ceil(v / kGrid) * kGrid; }

// y, then x, then id; a comparison that meets a value that is not a number
// counts the two as equal there.
bool member_before(const StoredNode* a, const StoredNode* b) {
  if (a->y < b->y) return true;
  if (b->y < a->y) return false;
  if (a->x < b->x) return true;
  if (b->x < a->x) return false;
  return a->id < b->id;
}

// The smallest value that is a number, or 0 when none is.
float smallest(const std::map<NodeId, const StoredNode*>& set, float StoredNode::*field) {
  float out = std::numeric_limits<float>::infinity();
  bool any = false;
  for (const auto& [id, node] : set) {
    const float v = node->*field;
    if (std::isnan(v)) continue;
    out = any ? std::min(out, v) : v;
    any = true;
  }
  return any ? out : 0.0f;
}

}  // namespace

NodeId root(std::map<NodeId, NodeId>& parent, NodeId id) {
  NodeId top = id;
  while (parent.at(top) != top) top = parent.at(top);
  parent.at(id) = top;
  return top;
}

std::vector<Placement> tidy(const model::WorkspaceDocument& document, std::span<const NodeId> ids) {
  std::map<NodeId, const StoredNode*> set;
  for (const StoredNode& node : document.nodes) {
    if (model::node::is_drawing(node.kind) || node.locked) continue;
    if (!ids.empty() && std::find(ids.begin(), ids.end(), node.id) == ids.end()) continue;
    set.emplace(node.id, &node);
  }
  if (set.empty()) return {};

  std::vector<const StoredConnection*> edges;
  for (const StoredConnection& wire : document.connections) {
    if (set.contains(wire.source) && set.contains(wire.target)) edges.push_back(&wire);
  }

  std::map<NodeId, NodeId> parent;
  for (const auto& [id, node] : set) parent.emplace(id, id);
  for (const StoredConnection* wire : edges) {
    const NodeId a = root(parent, wire->source);
    const NodeId b = root(parent, wire->target);
    if (a != b) parent.at(std::max(a, b)) = std::min(a, b);
  }
  std::map<NodeId, std::vector<const StoredNode*>> by_root;
  for (const auto& [id, node] : set) by_root[root(parent, id)].push_back(node);
  std::vector<std::vector<const StoredNode*>> clusters;
  for (auto& [r, members] : by_root) {
    std::stable_sort(members.begin(), members.end(), member_before);
    clusters.push_back(std::move(members));
  }
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const auto& a, const auto& b) { return member_before(a.front(), b.front()); });

  const float left = nearest_grid(smallest(set, &StoredNode::x));
  float top = nearest_grid(smallest(set, &StoredNode::y));

  const auto is_terminal = [&](NodeId id) { return set.at(id)->kind == NodeKind::Terminal; };
  std::map<NodeId, NodeId> anchor;
  std::set<NodeId> targets;
  for (const StoredConnection* wire : edges) {
    const bool source_terminal = is_terminal(wire->source);
    const bool target_terminal = is_terminal(wire->target);
    if (wire->kind == model::ConnectionKind::Peer) {
      if (source_terminal && target_terminal) targets.insert(wire->target);
      continue;
    }
    if (source_terminal == target_terminal) continue;
    const NodeId terminal = source_terminal ? wire->source : wire->target;
    const NodeId other = source_terminal ? wire->target : wire->source;
    auto [at, fresh] = anchor.emplace(other, terminal);
    if (!fresh && terminal < at->second) at->second = terminal;
  }

  std::vector<Placement> out;
  for (const std::vector<const StoredNode*>& members : clusters) {
    std::vector<NodeId> terminals;
    for (const StoredNode* node : members) {
      if (node->kind == NodeKind::Terminal) terminals.push_back(node->id);
    }
    std::map<NodeId, size_t> depth;
    for (;;) {
      std::optional<NodeId> seed;
      for (NodeId t : terminals) {
        if (!targets.contains(t) && !depth.contains(t)) {
          seed = t;
          break;
        }
      }
      if (!seed) {
        for (NodeId t : terminals) {
          if (!depth.contains(t)) {
            seed = t;
            break;
          }
        }
      }
      if (!seed) break;
      depth[*seed] = 0;
      std::deque<NodeId> queue{*seed};
      while (!queue.empty()) {
        const NodeId front = queue.front();
        queue.pop_front();
        for (const StoredConnection* wire : edges) {
          if (wire->kind != model::ConnectionKind::Peer || wire->source != front) continue;
          if (!is_terminal(wire->target) || depth.contains(wire->target)) continue;
          depth[wire->target] = depth[front] + 1;
          queue.push_back(wire->target);
        }
      }
    }

    size_t last_column = 0;
    for (const auto& [id, d] : depth) last_column = std::max(last_column, d + 1);
    std::map<size_t, std::vector<const StoredNode*>> columns;
    for (NodeId t : terminals) {
      columns[depth.at(t)].push_back(set.at(t));
      for (const StoredNode* node : members) {
        const auto at = anchor.find(node->id);
        if (at != anchor.end() && at->second == t) columns[depth.at(t)].push_back(node);
      }
    }
    for (const StoredNode* node : members) {
      if (node->kind != NodeKind::Terminal && !anchor.contains(node->id)) columns[last_column].push_back(node);
    }

    float x = left;
    float bottom = top;
    for (const auto& [column, nodes] : columns) {
      float y = top;
      float width = 0;
      for (const StoredNode* node : nodes) {
        out.push_back(Placement{x, y, node->id});
        y = ceil_grid(y + node->height + kRowGap);
        if (!std::isnan(node->width)) width = std::max(width, node->width);
      }
      bottom = std::max(bottom, y);
      x = ceil_grid(x + width + kColumnGap);
    }
    top = nearest_grid(bottom);
  }
  return out;
}

}  // namespace app_core::canvas::tidy
