/*
 * Rounds frames to the canvas grid: corners go to the nearest line, while sizes only grow, first
 * to the kind's minimum and then to the next multiple of 24. The two frame functions share these
 * steps and differ in whether the size or the far edges are rounded first.
 */
#include "app_core/canvas/grid.h"

#include <cmath>

namespace app_core {

Size min_size(model::NodeKind kind) {
  using K = model::NodeKind;
  switch (kind) {
    case K::Terminal:
      return {320, 200};
    case K::MarkdownNote:
      return {264, 200};
    case K::FileTree:
      return {216, 312};
    case K::ProjectFile:
      return {360, 200};
    case K::Rectangle:
    case K::Stroke:
    case K::Label:
    case K::TextBlock:
      return {48, 24};
    case K::Portal:
      return {300, 168};
  }
  return {48, 24};
}

float snap_to_grid(float v) { return std::round(v / kGrid) * kGrid; }

namespace {

// At least `minimum` (a value that is not a number counts as it), rounded
// up to the grid.
float grid_size(float value, float minimum) {
  // Comparing with NaN is false, so NaN takes the minimum here; std::max(value, minimum) would let
  // it through.
  const float at_least = value >= minimum ? value : minimum;
  return std::ceil(at_least / kGrid) * kGrid;
}

}  // namespace

Rect snapped(model::NodeKind kind, Rect frame) {
  const Size minimum = min_size(kind);
  return Rect{snap_to_grid(frame.x), snap_to_grid(frame.y), grid_size(frame.width, minimum.width),
              grid_size(frame.height, minimum.height)};
}

Rect snapped_edges(model::NodeKind kind, Rect frame) {
  const Size minimum = min_size(kind);
  const float x0 = snap_to_grid(frame.x);
  const float y0 = snap_to_grid(frame.y);
  const float x1 = snap_to_grid(frame.x + frame.width);
  const float y1 = snap_to_grid(frame.y + frame.height);
  // A terminal at x 20, 365 wide, has its edges at 24 and 384 and becomes 360 wide; snapped()
  // would make it 384.
  return Rect{x0, y0, grid_size(x1 - x0, minimum.width), grid_size(y1 - y0, minimum.height)};
}

}  // namespace app_core
