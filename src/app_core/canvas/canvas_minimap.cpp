/*
 * Maps between canvas and minimap with one scale for both axes, so shapes keep their proportions.
 * The transform is built first, from the visible part joined with the node bounds; the point
 * conversions and the view frame then read its world corner, offset and scale. The display mode's
 * conversion to and from text stands apart from this.
 */
#include "app_core/canvas/canvas_minimap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace app_core::canvas::minimap {

namespace {

bool finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// The smaller of two values, passing over one that is not a number.
float lesser(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float greater(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

// Nodes {0, 0, 1000, 500} holding the visible part, on a 192 × 124 minimap, give the world {-20,
// -10, 1040, 520}; width is the tighter fit, so scale is about 0.185, and the 96 pixels of height
// used leave an offset of 14 above and below.
MiniTransform MiniTransform::fit(std::optional<Rect> node_bounds, Rect visible, float width, float height) {
  Rect r = finite(visible) ? visible : Rect{0, 0, 1, 1};
  if (node_bounds && finite(*node_bounds)) {
    const Rect& b = *node_bounds;
    const float left = lesser(r.x, b.x);
    const float top = lesser(r.y, b.y);
    const float right = greater(r.x + r.width, b.x + b.width);
    const float bottom = greater(r.y + r.height, b.y + b.height);
    r = {left, top, right - left, bottom - top};
  }
  r.width = std::max(r.width, 1.0f);
  r.height = std::max(r.height, 1.0f);

  MiniTransform t;
  t.world = {r.x - 0.02f * r.width, r.y - 0.02f * r.height, 1.04f * r.width, 1.04f * r.height};
  t.size =
      Size{std::isfinite(width) ? std::max(width, 1.0f) : 1.0f, std::isfinite(height) ? std::max(height, 1.0f) : 1.0f};
  t.scale = lesser(t.size.width / t.world.width, t.size.height / t.world.height);
  // An overflowed, infinite world gives scale 0, by which to_canvas would divide.
  if (t.scale == 0 || t.scale == std::numeric_limits<float>::infinity()) t.scale = std::numeric_limits<float>::min();
  t.offset = {(t.size.width - t.world.width * t.scale) / 2, (t.size.height - t.world.height * t.scale) / 2};
  return t;
}

Rect MiniTransform::view_box(Rect v) const {
  const float raw_w = v.width * scale;
  const float raw_h = v.height * scale;
  const auto at_least = [](float side) { return std::isfinite(side) ? std::max(side, kMinBox) : kMinBox; };
  const float box_w = std::min(at_least(raw_w), size.width);
  const float box_h = std::min(at_least(raw_h), size.height);
  // The centre comes from the raw size, so a frame enlarged to kMinBox stays centred: a raw width
  // of 2 at 50 has its centre at 51 and spans 48 to 54.
  float cx = offset.x + (v.x - world.x) * scale + raw_w / 2;
  float cy = offset.y + (v.y - world.y) * scale + raw_h / 2;
  if (!std::isfinite(cx)) cx = 0;
  if (!std::isfinite(cy)) cy = 0;
  // box_w never exceeds size.width, so the upper bound is never below 0, as std::clamp requires.
  const float left = std::clamp(cx - at_least(raw_w) / 2, 0.0f, size.width - box_w);
  const float top = std::clamp(cy - at_least(raw_h) / 2, 0.0f, size.height - box_h);
  return {left, top, box_w, box_h};
}

Point MiniTransform::to_minimap(Point c) const {
  return {offset.x + (c.x - world.x) * scale, offset.y + (c.y - world.y) * scale};
}

Point MiniTransform::to_canvas(Point m) const {
  return {world.x + (m.x - offset.x) / scale, world.y + (m.y - offset.y) / scale};
}

MinimapMode read_mode(std::string_view text) {
  if (text == "on") return MinimapMode::On;
  if (text == "off") return MinimapMode::Off;
  return MinimapMode::Auto;
}

std::string_view mode_text(MinimapMode mode) {
  switch (mode) {
    case MinimapMode::On:
      return "on";
    case MinimapMode::Off:
      return "off";
    case MinimapMode::Auto:
      return "auto";
  }
  // Reached only by a value outside the three enumerators.
  return "auto";
}

}  // namespace app_core::canvas::minimap
