/*
 * Turns path commands into one polyline. Points pile up in points_, line and curve commands
 * continuing from the last one, and move_to drops whatever came before.
 */
#include "platform/gui/scene.h"

#include <cmath>

namespace gui {

PathBuilder& PathBuilder::move_to(Point p) {
  points_.clear();
  points_.push_back(p);
  return *this;
}

PathBuilder& PathBuilder::line_to(Point p) {
  points_.push_back(p);
  return *this;
}

PathBuilder& PathBuilder::cubic_to(Point c1, Point c2, Point p) {
  Point p0 = points_.empty() ? Point{} : points_.back();
  if (points_.empty()) points_.push_back(p0);
  // The control polygon bounds the curve's deviation from its chord; pick a
  // step count that keeps it under the tolerance.
  auto len = [](Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); };
  // Rounding can take a straight curve's excess below zero, and its square root would be NaN.
  float dd = std::max(len(p0, c1) + len(c1, c2) + len(c2, p) - len(p0, p), 0.f);
  float l = len(p0, c1) + len(c1, c2) + len(c2, p);
  // Longer and more bent curves get more steps. For (0,0), (0,40), (40,0), (40,40) at tolerance
  // 0.1, l is 136.6 and dd is 80, so 16.0 + 8.9 rounds up to 25.
  int steps = std::clamp(
      static_cast<int>(std::ceil(std::sqrt(l * 0.75f / std::max(tolerance_, 0.01f)) * 0.5f + std::sqrt(dd))), 1, 200);
  for (int i = 1; i <= steps; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(steps), u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    points_.push_back({a * p0.x + b * c1.x + c * c2.x + d * p.x, a * p0.y + b * c1.y + c * c2.y + d * p.y});
  }
  return *this;
}

}  // namespace gui
