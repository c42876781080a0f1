/*
 * Works out what lies under a window point by trying candidates in a fixed order and returning the
 * first that matches: the ports of one given node, the nodes from front to back, the wires, and
 * last the group tabs. The order of the steps is therefore the priority between overlapping
 * things. Ports, resize handles and wires are measured in window pixels after the camera is
 * applied, so they stay equally easy to hit at any zoom; node interiors and group tabs are
 * compared in canvas units.
 */
#include "app_core/canvas_hit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app_core/names.h"

namespace app_core::canvas::hit {

namespace {

using model::NodeId;
using model::StoredNode;

constexpr float kTabGap = 24;  // canvas units left of and above the members
constexpr float kTabHeight = 28;
constexpr float kTabLift = 4;
constexpr float kTabCharWidth = 7.5f;
constexpr float kTabPadding = 24;
constexpr float kTabMinWidth = 64;
constexpr float kTabMaxWidth = 320;

const StoredNode* find(const model::WorkspaceDocument& document, NodeId id) { return document.find_node(id); }

Rect frame_of(const StoredNode& node) { return {node.x, node.y, node.width, node.height}; }

struct ScreenRect {
  float left, top, right, bottom;
};

ScreenRect on_screen(const Camera& camera, const StoredNode& node) {
  const Point a = camera.to_screen({node.x, node.y});
  const Point b = camera.to_screen({node.x + node.width, node.y + node.height});
  return {a.x, a.y, b.x, b.y};
}

// Picks the edge or corner for a point near the frame's outline. A corner is L-shaped: within
// kHandleCorner along one edge and within kHandleBand of the other. The tests run in order, so on
// a frame small enough for zones to overlap, the earlier one wins, the left edge before the right.
std::optional<ResizeHandle> handle_at(const ScreenRect& r, float x, float y) {
  const bool in_band = x >= r.left - kHandleBand && x <= r.right + kHandleBand && y >= r.top - kHandleBand &&
                       y <= r.bottom + kHandleBand;
  // The distances below are measured to endless lines through the edges; without this check a
  // point far below the frame but in line with its left edge would count as Left.
  if (!in_band) return std::nullopt;
  const float dl = std::abs(x - r.left);
  const float dt = std::abs(y - r.top);
  const float dr = std::abs(x - r.right);
  const float db = std::abs(y - r.bottom);
  const float band = kHandleBand;
  const float corner = kHandleCorner;
  if (dl <= corner && dt <= band) return ResizeHandle::TopLeft;
  if (dl <= band) {
    if (dt <= corner) return ResizeHandle::TopLeft;
    if (db <= corner) return ResizeHandle::BottomLeft;
    return ResizeHandle::Left;
  }
  if ((dr <= corner && dt <= band) || (dr <= band && dt <= corner)) return ResizeHandle::TopRight;
  if (db <= band) {
    if (dl <= corner) return ResizeHandle::BottomLeft;
    if (dr <= corner) return ResizeHandle::BottomRight;
    // On a frame so flat that the point is within the band of both edges, the top edge wins.
    return dt > band ? ResizeHandle::Bottom : ResizeHandle::Top;
  }
  if (dr <= band) {
    if (db <= corner) return ResizeHandle::BottomRight;
    return dt > band ? ResizeHandle::Right : ResizeHandle::Top;
  }
  if (dt <= band) return ResizeHandle::Top;
  return std::nullopt;
}

// The four ports sit kPortOffset pixels outside the middle of each side. If two circles overlap on
// a small node, the first in the order top, right, bottom, left is taken.
std::optional<Side> port_at(const ScreenRect& r, float x, float y) {
  const float cx = (r.left + r.right) / 2;
  const float cy = (r.top + r.bottom) / 2;
  const struct {
    Side side;
    Point at;
  } ports[] = {{Side::Top, {cx, r.top - kPortOffset}},
               {Side::Right, {r.right + kPortOffset, cy}},
               {Side::Bottom, {cx, r.bottom + kPortOffset}},
               {Side::Left, {r.left - kPortOffset, cy}}};
  for (const auto& port : ports) {
    if (std::hypot(x - port.at.x, y - port.at.y) <= kPortRadius) return port.side;
  }
  return std::nullopt;
}

// Whether the point lies farther than `margin` outside the box of the four
// control points. A curve and every chord of it stay inside that box, so
// such a point is farther than `margin` from the curve too.
bool far_from(const wires::Bezier& c, Point p, float margin) {
  const float left = std::min({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
  const float right = std::max({c.p0.x, c.p1.x, c.p2.x, c.p3.x});
  const float top = std::min({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
  const float bottom = std::max({c.p0.y, c.p1.y, c.p2.y, c.p3.y});
  return p.x < left - margin || p.x > right + margin || p.y < top - margin || p.y > bottom + margin;
}

}  // namespace

// The pointers refer into document.nodes, so the result is valid only until that vector changes.
std::vector<const StoredNode*> paint_order(const model::WorkspaceDocument& document) {
  std::vector<const StoredNode*> order;
  order.reserve(document.nodes.size());
  for (const StoredNode& node : document.nodes) order.push_back(&node);
  // Stable on z_index alone: equal values keep document order.
  std::stable_sort(order.begin(), order.end(),
                   [](const StoredNode* a, const StoredNode* b) { return a->z_index < b->z_index; });
  return order;
}

// The tab hangs on the smallest x and the smallest y of the members, taken separately, so that
// corner need not belong to any one node. Members missing from the document are skipped; with none
// left there is no tab.
std::optional<Rect> group_tab(const model::WorkspaceDocument& document, const model::StoredGroup& group) {
  bool any = false;
  // NaN stands for "no value yet", and a node's own NaN coordinate is passed over. If every member
  // has one, the tab's position stays NaN and no comparison in hit_test can match it.
  float mx = std::nanf("");
  float my = std::nanf("");
  for (NodeId member : group.members) {
    const StoredNode* node = find(document, member);
    if (node == nullptr) continue;
    any = true;
    if (!std::isnan(node->x)) mx = std::isnan(mx) ? node->x : std::min(mx, node->x);
    if (!std::isnan(node->y)) my = std::isnan(my) ? node->y : std::min(my, node->y);
  }
  if (!any) return std::nullopt;
  const float chars = static_cast<float>(names::char_count(group.title));
  // 10 characters give 7.5 × 10 + 24 = 99 units; 5 would give 61.5 and are raised to 64, 40 would
  // give 324 and are cut to 320.
  const float width = std::clamp(kTabCharWidth * chars + kTabPadding, kTabMinWidth, kTabMaxWidth);
  return Rect{mx - kTabGap, my - kTabGap - kTabHeight - kTabLift, width, kTabHeight};
}

Hit hit_test(const model::WorkspaceDocument& document, const Camera& camera, std::optional<NodeId> ports_node, float x,
             float y) {
  // Ports lie outside their node's frame, so this has to come before the node loop, where a node
  // behind them would claim the point. An id no longer in the document just falls through.
  if (ports_node) {
    if (const StoredNode* node = find(document, *ports_node)) {
      if (auto side = port_at(on_screen(camera, *node), x, y)) return Node{node->id, part::Port{*side}};
    }
  }

  const Point world = camera.to_canvas({x, y});
  const std::vector<const StoredNode*> order = paint_order(document);
  // Backwards through the paint order, so the node painted last, on top, answers first.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const StoredNode& node = **it;
    // The handle band reaches beyond the frame, so it is tested before the inside check. A locked
    // node offers no handles but can still be hit on its header or body.
    if (!node.locked) {
      if (auto handle = handle_at(on_screen(camera, node), x, y)) return Node{node.id, part::Resize{*handle}};
    }
    const bool inside =
        node.x <= world.x && world.x <= node.x + node.width && node.y <= world.y && world.y <= node.y + node.height;
    if (!inside) continue;
    // A drawing has no header, so all of it is body. For other nodes a point exactly kTitleBar
    // below the top still counts as header.
    if (model::node::is_drawing(node.kind) || world.y > node.y + kTitleBar) return Node{node.id, part::Body{}};
    return Node{node.id, part::Header{}};
  }

  for (const model::StoredConnection& wire : document.connections) {
    const StoredNode* source = find(document, wire.source);
    const StoredNode* target = find(document, wire.target);
    if (source == nullptr || target == nullptr) continue;
    const wires::Bezier curve = wires::route(frame_of(*source), frame_of(*target)).curve;
    const wires::Bezier screen{camera.to_screen(curve.p0), camera.to_screen(curve.p1), camera.to_screen(curve.p2),
                               camera.to_screen(curve.p3)};
    // A cheap box test that spares most distant wires the costlier distance calculation.
    if (far_from(screen, {x, y}, kWireTolerance)) continue;
    if (screen.distance_to({x, y}) <= kWireTolerance) return Wire{wire.id};
  }

  for (const model::StoredGroup& group : document.groups) {
    const std::optional<Rect> tab = group_tab(document, group);
    if (!tab) continue;
    if (tab->x <= world.x && world.x <= tab->x + tab->width && tab->y <= world.y && world.y <= tab->y + tab->height) {
      return Group{group.id};
    }
  }
  return Nothing{};
}

}  // namespace app_core::canvas::hit
