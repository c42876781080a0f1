#pragma once

#include <cstdint>
#include <vector>

#include "app_core/canvas/geometry.h"

// How a connection is drawn: a cubic Bézier curve from the middle of one
// side of the source node to the middle of one side of the target node,
// leaving and entering at right angles, bowed out by half the straight
// distance and at most 120 units. The renderer strokes it and the hit test
// measures against it, through the same route, so what is seen is what the
// pointer picks.
namespace app_core::canvas {

// A side of a node: where a wire meets it, and where its port sits.
enum class Side : uint8_t {
  Top = 0,
  Right = 1,
  Bottom = 2,
  Left = 3
};

// The middle of the side, and the side's outward unit direction.
Point anchor(const Rect& rect, Side side);
Point outward(Side side);

}  // namespace app_core::canvas

namespace app_core::canvas::wires {

inline constexpr float kMaxBow = 120;  // canvas units
// A route that would show less than this beside its nodes (nodes that
// touch) arches instead, out of the same side of both, bowed at least
// kArch.
inline constexpr float kMinVisible = 24;
inline constexpr float kArch = 48;
inline constexpr unsigned kHitSegments = 32;

struct Bezier {
  Point p0;  // start
  Point p1;
  Point p2;
  Point p3;  // end

  // n + 1 points along the curve, evenly spaced in t (0 counts as 1).
  std::vector<Point> flatten(unsigned n) const;
  // The distance from a point to the curve flattened into 32 segments, in
  // the curve's own space.
  float distance_to(Point point) const;

  friend bool operator==(const Bezier&, const Bezier&) = default;
};

struct WireRoute {
  Bezier curve;
  Side from_side = Side::Right;
  Side to_side = Side::Left;
  friend bool operator==(const WireRoute&, const WireRoute&) = default;
};

// The route between the nearest pair of side anchors (ties to the earlier
// pair, start sides outer, both in the order top, right, bottom, left);
// for nodes that touch, so that the curve would hide under them, the arch
// between a pair of like sides that faces away from both.
WireRoute route(const Rect& from, const Rect& to);

}  // namespace app_core::canvas::wires
