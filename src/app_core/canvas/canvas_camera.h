#pragma once

#include "app_core/canvas/geometry.h"

// How a canvas is seen. Screen point = (canvas point − (x, y)) × zoom +
// screen_origin; canvas point = (screen point − screen_origin) ÷ zoom +
// (x, y).
namespace app_core::canvas::camera {

inline constexpr float kMinZoom = 0.25f;
inline constexpr float kMaxZoom = 3.0f;
// A focused node is neither shrunk below 9/13 nor blown up beyond 2.
inline constexpr float kFocusMinZoom = 0.6923077f;
inline constexpr float kFocusMaxZoom = 2.0f;
inline constexpr float kFocusMargin = 28;  // pixels on every side

struct Camera {
  float x = 0;  // canvas point at the top-left corner of the canvas area
  float y = 0;
  Point screen_origin;       // screen position of that corner, pixels
  float zoom = 1;            // screen pixels per canvas unit
  float zoom_remainder = 0;  // wheel zoom steps not applied yet

  Point to_screen(Point c) const { return {(c.x - x) * zoom + screen_origin.x, (c.y - y) * zoom + screen_origin.y}; }
  Point to_canvas(Point s) const { return {(s.x - screen_origin.x) / zoom + x, (s.y - screen_origin.y) / zoom + y}; }

  // Fits the rectangle into a canvas area of `width` × `height` pixels with
  // a margin, centred; writes x, y and zoom only.
  void focus(const Rect& rect, float width, float height);
  // Moves the view, at its zoom, the least that shows the whole rectangle
  // with the focus margin in a canvas area of `width` × `height` pixels;
  // along an axis where it is too large for that, its start is shown.
  // False when it was in view.
  bool reveal(const Rect& rect, float width, float height);
  // Shows the whole rectangle with the least change: the least move at
  // this zoom when it fits there with the margin, else zoomed out just far
  // enough to hold it, never in. False when it was in view.
  bool keep_in_view(const Rect& rect, float width, float height);

  friend bool operator==(const Camera&, const Camera&) = default;
};

// A zoom clamped to the camera's limits; 1 when it is not finite.
float clamp_zoom(float zoom);

}  // namespace app_core::canvas::camera

namespace app_core::canvas {
using camera::Camera;
}  // namespace app_core::canvas
