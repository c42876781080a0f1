#include "app_core/canvas/canvas_wires.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace app_core::canvas {

Point anchor(const Rect& r, Side side) {
  switch (side) {
    case Side::Top:
      return {r.x + r.width / 2, r.y};
    case Side::Right:
      return {r.x + r.width, r.y + r.height / 2};
    case Side::Bottom:
      return {r.x + r.width / 2, r.y + r.height};
    case Side::Left:
      return {r.x, r.y + r.height / 2};
  }
  return {};
}

Point outward(Side side) {
  switch (side) {
    case Side::Top:
      return {0, -1};
    case Side::Right:
      return {1, 0};
    case Side::Bottom:
      return {0, 1};
    case Side::Left:
      return {-1, 0};
  }
  return {};
}

}  // namespace app_core::canvas

namespace app_core::canvas::wires {

namespace {

constexpr Side kSides[] = {Side::Top, Side::Right, Side::Bottom, Side::Left};
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

float distance(Point a, Point b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

namespace {

WireRoute curve_between(const Rect& from, const Rect& to, Side from_side, Side to_side, float least_bow) {
  const Point pa = anchor(from, from_side);
  const Point pb = anchor(to, to_side);
  const Point da = outward(from_side);
  const Point db = outward(to_side);
  const float k = std::max(std::min(distance(pa, pb) * 0.5f, kMaxBow), least_bow);
  return WireRoute{Bezier{pa, {pa.x + k * da.x, pa.y + k * da.y}, {pb.x + k * db.x, pb.y + k * db.y}, pb}, from_side,
                   to_side};
}

bool inside(const Rect& r, Point p) { return p.x > r.x && p.x < r.x + r.width && p.y > r.y && p.y < r.y + r.height; }

// How much of the curve shows beside the two nodes, which are painted
// over it.
float shown_length(const Bezier& curve, const Rect& a, const Rect& b) {
  const std::vector<Point> points = curve.flatten(kHitSegments);
  float shown = 0;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const Point mid{(points[i].x + points[i + 1].x) / 2, (points[i].y + points[i + 1].y) / 2};
    if (!inside(a, mid) && !inside(b, mid)) shown += distance(points[i], points[i + 1]);
  }
  return shown;
}

}  // namespace

WireRoute route(const Rect& from, const Rect& to) {
  float best = std::numeric_limits<float>::infinity();
  Side from_side = Side::Right;
  Side to_side = Side::Left;
  for (Side a : kSides) {
    for (Side b : kSides) {
      const float d = distance(anchor(from, a), anchor(to, b));
      if (d < best) {
        best = d;
        from_side = a;
        to_side = b;
      }
    }
  }
  const WireRoute nearest = curve_between(from, to, from_side, to_side, 0);
  // Nodes that touch (or nearly): the curve between the nearest anchors
  // would lie under the nodes, unseen. The wire then arches out of the
  // same side of both, the side that faces neither node (top or bottom
  // for nodes side by side, a flank for stacked ones), far enough to show.
  if (!(shown_length(nearest.curve, from, to) < kMinVisible)) return nearest;
  float across = std::numeric_limits<float>::infinity();
  Side arch = Side::Top;
  for (Side s : kSides) {
    const Point pa = anchor(from, s);
    const Point pb = anchor(to, s);
    const float d = distance(pa, pb);
    const Point out = outward(s);
    // How much the arch would head into the other node: 0 for a side
    // square to the line between the two.
    const float into = d > kEpsilon ? std::abs(out.x * (pb.x - pa.x) + out.y * (pb.y - pa.y)) / d : 0;
    if (into < across - 1e-3f) {
      across = into;
      arch = s;
    }
  }
  return curve_between(from, to, arch, arch, kArch);
}

std::vector<Point> Bezier::flatten(unsigned n) const {
  if (n == 0) n = 1;
  std::vector<Point> points;
  points.reserve(n + 1);
  for (unsigned i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    const float u = 1 - t;
    const float a = u * u * u;
    const float b = 3 * u * u * t;
    const float c = 3 * u * t * t;
    const float d = t * t * t;
    points.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
  return points;
}

float Bezier::distance_to(Point p) const {
  const std::vector<Point> points = flatten(kHitSegments);
  float best = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const Point a = points[i];
    const Point b = points[i + 1];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    float d = 0;
    if (length2 <= kEpsilon) {
      d = distance(p, a);
    } else {
      const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0f, 1.0f);
      d = distance(p, {a.x + t * dx, a.y + t * dy});
    }
    if (!std::isnan(d)) best = std::min(best, d);
  }
  return best;
}

}  // namespace app_core::canvas::wires
