#include "app_core/canvas/canvas_hit.h"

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

// The document's nodes by id for one hit test, with their frames, so that
// measuring many wires touches one small array. Node ids are handed out one
// after another, so they are nearly always dense: then an id indexes a
// table straight away; otherwise it is searched in the list sorted by id.
// Either way the first node of an id in document order is the one found,
// as a scan would find it.
class NodesById {
 public:
  struct Entry {
    NodeId id;
    Rect frame;
  };

  explicit NodesById(const model::WorkspaceDocument& document) {
    entries_.reserve(document.nodes.size());
    for (const StoredNode& node : document.nodes) entries_.push_back({node.id, frame_of(node)});
    if (entries_.empty()) return;
    auto [low, high] = std::minmax_element(entries_.begin(), entries_.end(),
                                           [](const Entry& a, const Entry& b) { return a.id < b.id; });
    first_id_ = low->id.value;
    const uint64_t span = high->id.value - first_id_;
    if (span <= 4 * entries_.size() + 64) {
      dense_.assign(static_cast<size_t>(span) + 1, kNone);
      for (size_t i = entries_.size(); i-- > 0;) dense_[entries_[i].id.value - first_id_] = static_cast<uint32_t>(i);
    } else {
      std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    }
  }

  const Entry* find(NodeId id) const {
    if (!dense_.empty()) {
      if (id.value < first_id_ || id.value - first_id_ >= dense_.size()) return nullptr;
      const uint32_t at = dense_[id.value - first_id_];
      return at == kNone ? nullptr : &entries_[at];
    }
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& entry, NodeId wanted) { return entry.id < wanted; });
    return at != entries_.end() && at->id == id ? &*at : nullptr;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<Entry> entries_;
  uint64_t first_id_ = 0;
  std::vector<uint32_t> dense_;  // id - first_id_ → position in entries_
};

// Whether the wire between two frames lies well away from the pointer (in
// canvas units; `margin` is the wire tolerance and a pixel for rounding):
// its control points stay within the frames' joint box grown by the largest
// bow, and the curve within its control points, so a pointer farther than
// the tolerance outside that box cannot be on it.
bool wire_far(const Rect& a, const Rect& b, Point world, float margin) {
  const float reach = wires::kMaxBow + margin;
  return world.x < std::min(a.x, b.x) - reach || world.x > std::max(a.x + a.width, b.x + b.width) + reach ||
         world.y < std::min(a.y, b.y) - reach || world.y > std::max(a.y + a.height, b.y + b.height) + reach;
}

struct ScreenRect {
  float left, top, right, bottom;
};

ScreenRect on_screen(const Camera& camera, const StoredNode& node) {
  const Point a = camera.to_screen({node.x, node.y});
  const Point b = camera.to_screen({node.x + node.width, node.y + node.height});
  return {a.x, a.y, b.x, b.y};
}

std::optional<ResizeHandle> handle_at(const ScreenRect& r, float x, float y) {
  const bool in_band = x >= r.left - kHandleBand && x <= r.right + kHandleBand && y >= r.top - kHandleBand &&
                       y <= r.bottom + kHandleBand;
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
    return dt > band ? ResizeHandle::Bottom : ResizeHandle::Top;
  }
  if (dr <= band) {
    if (db <= corner) return ResizeHandle::BottomRight;
    return dt > band ? ResizeHandle::Right : ResizeHandle::Top;
  }
  if (dt <= band) return ResizeHandle::Top;
  return std::nullopt;
}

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

std::vector<const StoredNode*> paint_order(const model::WorkspaceDocument& document) {
  std::vector<const StoredNode*> order;
  order.reserve(document.nodes.size());
  for (const StoredNode& node : document.nodes) order.push_back(&node);
  // Stable on z_index alone: equal values keep document order. Documents
  // are mostly in paint order already, which is checked first.
  const auto below = [](const StoredNode* a, const StoredNode* b) { return a->z_index < b->z_index; };
  if (!std::is_sorted(order.begin(), order.end(), below)) std::stable_sort(order.begin(), order.end(), below);
  return order;
}

namespace {

template <typename Nodes>
std::optional<Rect> tab_of(const Nodes& nodes, const model::StoredGroup& group) {
  bool any = false;
  float mx = std::nanf("");
  float my = std::nanf("");
  for (NodeId member : group.members) {
    const std::optional<Rect> frame = nodes.frame(member);
    if (!frame) continue;
    any = true;
    if (!std::isnan(frame->x)) mx = std::isnan(mx) ? frame->x : std::min(mx, frame->x);
    if (!std::isnan(frame->y)) my = std::isnan(my) ? frame->y : std::min(my, frame->y);
  }
  if (!any) return std::nullopt;
  const float chars = static_cast<float>(names::char_count(group.title));
  const float width = std::clamp(kTabCharWidth * chars + kTabPadding, kTabMinWidth, kTabMaxWidth);
  return Rect{mx - kTabGap, my - kTabGap - kTabHeight - kTabLift, width, kTabHeight};
}

std::optional<Rect> group_tab(const NodesById& nodes, const model::StoredGroup& group) {
  struct Indexed {
    const NodesById& nodes;
    std::optional<Rect> frame(NodeId id) const {
      const NodesById::Entry* entry = nodes.find(id);
      return entry != nullptr ? std::optional<Rect>(entry->frame) : std::nullopt;
    }
  };
  return tab_of(Indexed{nodes}, group);
}

}  // namespace

std::optional<Rect> group_tab(const model::WorkspaceDocument& document, const model::StoredGroup& group) {
  struct Scan {
    const model::WorkspaceDocument& document;
    std::optional<Rect> frame(NodeId id) const {
      const StoredNode* node = document.find_node(id);
      return node != nullptr ? std::optional<Rect>(frame_of(*node)) : std::nullopt;
    }
  };
  return tab_of(Scan{document}, group);
}

Hit hit_test(const model::WorkspaceDocument& document, const Camera& camera, std::optional<NodeId> ports_node, float x,
             float y) {
  if (ports_node) {
    if (const StoredNode* node = find(document, *ports_node)) {
      if (auto side = port_at(on_screen(camera, *node), x, y)) return Node{node->id, part::Port{*side}};
    }
  }

  const Point world = camera.to_canvas({x, y});
  // A node the pointer is clearly away from (more than the handle band and a
  // pixel for rounding, in canvas units) needs no screen test at all.
  const bool can_skip = camera.zoom > 0 && std::isfinite(camera.zoom);
  const float reach = (kHandleBand + 1) / camera.zoom;
  const std::vector<const StoredNode*> order = paint_order(document);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const StoredNode& node = **it;
    if (can_skip && (world.x < node.x - reach || world.x > node.x + node.width + reach || world.y < node.y - reach ||
                     world.y > node.y + node.height + reach)) {
      continue;
    }
    if (!node.locked) {
      if (auto handle = handle_at(on_screen(camera, node), x, y)) return Node{node.id, part::Resize{*handle}};
    }
    const bool inside =
        node.x <= world.x && world.x <= node.x + node.width && node.y <= world.y && world.y <= node.y + node.height;
    if (!inside) continue;
    if (model::node::is_drawing(node.kind) || world.y > node.y + kTitleBar) return Node{node.id, part::Body{}};
    return Node{node.id, part::Header{}};
  }

  const NodesById by_id(document);
  const float wire_margin = (kWireTolerance + 1) / camera.zoom;
  for (const model::StoredConnection& wire : document.connections) {
    const NodesById::Entry* source = by_id.find(wire.source);
    const NodesById::Entry* target = by_id.find(wire.target);
    if (source == nullptr || target == nullptr) continue;
    if (can_skip && wire_far(source->frame, target->frame, world, wire_margin)) continue;
    const wires::Bezier curve = wires::route(source->frame, target->frame).curve;
    const wires::Bezier screen{camera.to_screen(curve.p0), camera.to_screen(curve.p1), camera.to_screen(curve.p2),
                               camera.to_screen(curve.p3)};
    if (far_from(screen, {x, y}, kWireTolerance)) continue;
    if (screen.distance_to({x, y}) <= kWireTolerance) return Wire{wire.id};
  }

  for (const model::StoredGroup& group : document.groups) {
    const std::optional<Rect> tab = group_tab(by_id, group);
    if (!tab) continue;
    if (tab->x <= world.x && world.x <= tab->x + tab->width && tab->y <= world.y && world.y <= tab->y + tab->height) {
      return Group{group.id};
    }
  }
  return Nothing{};
}

}  // namespace app_core::canvas::hit
