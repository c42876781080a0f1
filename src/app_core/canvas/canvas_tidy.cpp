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
// The camera's margin on every side of what it shows, pixels.
constexpr float kViewMargin = 28;
// Wrap heights tried: the whole height divided by 2, 3, … up to this.
constexpr size_t kMostWrapTries = 64;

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

// The box the placements cover, node sizes included.
struct Box {
  float width = 0;
  float height = 0;
};

Box box_of(const std::vector<Placement>& placed, const std::map<NodeId, const StoredNode*>& set) {
  float left = std::numeric_limits<float>::infinity(), top = left;
  float right = -left, bottom = -left;
  for (const Placement& p : placed) {
    const StoredNode* node = set.at(p.id);
    const float w = std::isnan(node->width) ? 0 : node->width;
    const float h = std::isnan(node->height) ? 0 : node->height;
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x + w);
    bottom = std::max(bottom, p.y + h);
  }
  if (placed.empty()) return {};
  return {right - left, bottom - top};
}

// How far the view must zoom out to hold the box: 1 or less fits at 100 %.
float scale_of(const Box& box, const Size& room) { return std::max(box.width / room.width, box.height / room.height); }

// Places the clusters' columns. Without a limit every column is one stack
// and the clusters stack downwards from one left edge. With one, a node
// whose bottom would pass `limit` below its column's top starts a new
// column to the right, and so does a cluster whose first column would
// pass it below the stack's top: the stack of clusters goes on beside.
std::vector<Placement> place(const std::vector<std::map<size_t, std::vector<const StoredNode*>>>& laid, float left,
                             float first_top, std::optional<float> limit) {
  std::vector<Placement> out;
  float stack_left = left;   // where the stack of clusters now starts
  float stack_right = left;  // the right edge of what the stack holds
  float top = first_top;
  for (const auto& columns : laid) {
    // A cluster taller than what is left of the stack starts a new one,
    // unless the stack is empty.
    if (limit && top > first_top) {
      float first_column = 0;
      if (!columns.empty()) {
        for (const StoredNode* node : columns.begin()->second) {
          first_column += (std::isnan(node->height) ? 0 : node->height) + kRowGap;
        }
        first_column -= kRowGap;
      }
      if (top + std::min(first_column, *limit) > first_top + *limit) {
        stack_left = ceil_grid(stack_right + kColumnGap);
        top = first_top;
      }
    }
    float x = stack_left;
    float bottom = top;
    for (const auto& [column, nodes] : columns) {
      float y = top;
      float width = 0;
      for (const StoredNode* node : nodes) {
        const float h = std::isnan(node->height) ? 0 : node->height;
        if (limit && y > top && y + h > top + *limit) {
          x = ceil_grid(x + width + kColumnGap);
          y = top;
          width = 0;
        }
        out.push_back(Placement{x, y, node->id});
        bottom = std::max(bottom, ceil_grid(y + node->height + kRowGap));
        y = ceil_grid(y + node->height + kRowGap);
        if (!std::isnan(node->width)) width = std::max(width, node->width);
      }
      stack_right = std::max(stack_right, x + width);
      x = ceil_grid(x + width + kColumnGap);
    }
    top = nearest_grid(bottom);
  }
  return out;
}

}  // namespace

NodeId root(std::map<NodeId, NodeId>& parent, NodeId id) {
  NodeId top = id;
  while (parent.at(top) != top) top = parent.at(top);
  parent.at(id) = top;
  return top;
}

std::vector<Placement> tidy(const model::WorkspaceDocument& document, std::span<const NodeId> ids,
                            std::optional<Size> view) {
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

  // Each cluster's columns, before any is placed.
  std::vector<std::map<size_t, std::vector<const StoredNode*>>> laid;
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

    laid.push_back(std::move(columns));
  }

  const float first_top = top;
  std::vector<Placement> out = place(laid, left, first_top, std::nullopt);
  if (!view || out.empty()) return out;
  // At 100 % the layout should fit the view; when it does not, the wrap
  // height that needs the least zooming out wins, the fewest wraps among
  // equals. A wrap height under the tallest node changes nothing more.
  const Box whole = box_of(out, set);
  const Size room{std::max(view->width - 2 * kViewMargin, 1.0f), std::max(view->height - 2 * kViewMargin, 1.0f)};
  if (scale_of(whole, room) <= 1) return out;
  float tallest = 0;
  for (const auto& [id, node] : set) {
    if (!std::isnan(node->height)) tallest = std::max(tallest, node->height);
  }
  float best = scale_of(whole, room);
  const size_t tries = std::min<size_t>(set.size(), kMostWrapTries);
  for (size_t k = 2; k <= tries; ++k) {
    const float limit = std::max(tallest, whole.height / static_cast<float>(k));
    std::vector<Placement> wrapped = place(laid, left, first_top, limit);
    const float scale = scale_of(box_of(wrapped, set), room);
    if (scale < best - 1e-4f) {
      best = scale;
      out = std::move(wrapped);
    }
    if (best <= 1) break;
    if (limit <= tallest) break;
  }
  return out;
}

}  // namespace app_core::canvas::tidy
