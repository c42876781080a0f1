// Logical-pixel geometry shared by layout, painting and hit testing.
#pragma once

#include <algorithm>
#include <cmath>

namespace gui {

struct Point {
  float x = 0;
  float y = 0;
  friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
  friend bool operator==(Point, Point) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(Size, Size) = default;
};

struct Bounds {
  Point origin;
  Size size;

  float left() const { return origin.x; }
  float top() const { return origin.y; }
  float right() const { return origin.x + size.width; }
  float bottom() const { return origin.y + size.height; }
  Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  bool empty() const { return size.width <= 0 || size.height <= 0; }

  // Half-open: the left and top edges are inside, the right and bottom are not, so a point on the
  // edge two neighbours share belongs to one of them.
  bool contains(Point p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
  Bounds intersect(const Bounds& o) const {
    float l = std::max(left(), o.left()), t = std::max(top(), o.top());
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    // Boxes that don't overlap give a zero size, not a negative one: x spans 0 to 10 and 20 to 30
    // give x 20, width 0.
    return {{l, t}, {std::max(0.f, r - l), std::max(0.f, b - t)}};
  }
  // Boxes that only touch along an edge don't count as intersecting.
  bool intersects(const Bounds& o) const { return !intersect(o).empty(); }
  // A negative d grows the box. The size stops at 0 but the origin still moves by all of d: width
  // 10 with d 8 gives width 0, 8 further right.
  Bounds inset(float d) const {
    return {{origin.x + d, origin.y + d}, {std::max(0.f, size.width - 2 * d), std::max(0.f, size.height - 2 * d)}};
  }
  Bounds offset(Point d) const { return {origin + d, size}; }
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// The corners may come in either order: (8, 2) and (3, 6) give origin (3, 2) and size 5 by 4.
inline Bounds bounds_from_corners(Point a, Point b) {
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
}

struct Edges {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;
  static Edges all(float v) { return {v, v, v, v}; }
  // Negative edges count too, unlike in Corners::any(), where only a positive radius does.
  bool any() const { return top != 0 || right != 0 || bottom != 0 || left != 0; }
  friend bool operator==(const Edges&, const Edges&) = default;
};

struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;
  static Corners all(float v) { return {v, v, v, v}; }
  bool any() const { return top_left > 0 || top_right > 0 || bottom_right > 0 || bottom_left > 0; }
  // Radii larger than half the box are clamped, so 999 gives a pill.
  Corners clamped(Size s) const {
    // Kept at 0 or above because std::clamp needs its upper limit not below the lower one. A 100
    // by 40 box gives 20, so a radius of 999 becomes 20 and 4 stays 4.
    float m = std::max(0.f, std::min(s.width, s.height) / 2);
    return {std::clamp(top_left, 0.f, m), std::clamp(top_right, 0.f, m), std::clamp(bottom_right, 0.f, m),
            std::clamp(bottom_left, 0.f, m)};
  }
  friend bool operator==(const Corners&, const Corners&) = default;
};

}  // namespace gui
