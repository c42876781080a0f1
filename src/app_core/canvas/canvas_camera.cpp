/*
 * Works out the camera position and zoom that show a given rectangle. focus always sets a new zoom
 * and centres, reveal only moves, and keep_in_view moves through reveal when the rectangle fits
 * and otherwise zooms out. Pixel sizes are divided by the zoom before they are combined with
 * canvas coordinates.
 */
#include "app_core/canvas/canvas_camera.h"

#include <algorithm>
#include <cmath>

namespace app_core::canvas::camera {

// std::clamp would let a NaN through, so finiteness is tested first; infinity also becomes 1, not
// the maximum.
float clamp_zoom(float zoom) { return std::isfinite(zoom) ? std::clamp(zoom, kMinZoom, kMaxZoom) : 1.0f; }

void Camera::focus(const Rect& r, float width, float height) {
  const float zx = (width - 2 * kFocusMargin) / std::max(r.width, 1.0f);
  const float zy = (height - 2 * kFocusMargin) / std::max(r.height, 1.0f);
  // An axis that is not a number gives way to the other. A 200 × 320 rectangle in 1256 × 696
  // pixels allows 6 across and 2 down, so 2 is taken.
  float z = std::isnan(zx) ? zy : std::isnan(zy) ? zx : std::min(zx, zy);
  z = std::max(z, kFocusMinZoom);
  z = std::min(z, kFocusMaxZoom);
  zoom = clamp_zoom(z);
  x = r.x + r.width / 2 - width / (2 * zoom);
  y = r.y + r.height / 2 - height / (2 * zoom);
}

bool Camera::reveal(const Rect& r, float width, float height) {
  const float z = zoom > 0 && std::isfinite(zoom) ? zoom : 1.0f;
  const float margin = kFocusMargin / z;
  const float view_w = width / z;
  const float view_h = height / z;
  // The least move along one axis that brings [start, start + size] inside
  // the view with the margin on both sides, or its start when it is wider.
  const auto along = [margin](float view_start, float view_size, float start, float size) {
    // At zoom 0.5 the margin is 56 units and 1000 pixels show 2000. A span from 1800 to 2280 then
    // moves the view's start to 2336 - 2000 = 336.
    if (size + 2 * margin > view_size || start - margin < view_start) return start - margin;
    if (start + size + margin > view_start + view_size) return start + size + margin - view_size;
    return view_start;
  };
  const float nx = along(x, view_w, r.x, r.width);
  const float ny = along(y, view_h, r.y, r.height);
  if (nx == x && ny == y) return false;
  x = nx;
  y = ny;
  return true;
}

bool Camera::keep_in_view(const Rect& r, float width, float height) {
  // Shown whole already (a rounding's half pixel aside): nothing moves.
  const Point near = to_screen({r.x, r.y});
  const Point far = to_screen({r.x + r.width, r.y + r.height});
  constexpr float kSlack = 0.5f;
  // No margin is asked for here, so a rectangle flush with the edge stays put, though reveal would
  // move it.
  if (near.x >= screen_origin.x - kSlack && near.y >= screen_origin.y - kSlack &&
      far.x <= screen_origin.x + width + kSlack && far.y <= screen_origin.y + height + kSlack) {
    return false;
  }
  const float z = zoom > 0 && std::isfinite(zoom) ? zoom : 1.0f;
  const float fits = clamp_zoom(std::min((width - 2 * kFocusMargin) / std::max(r.width, 1.0f),
                                         (height - 2 * kFocusMargin) / std::max(r.height, 1.0f)));
  // For a width of 3000 in 1000 pixels, fits is 944 / 3000, about 0.31; at zoom 0.5 that means
  // zooming out.
  if (fits >= z) return reveal(r, width, height);
  zoom = fits;
  x = r.x + r.width / 2 - width / (2 * zoom);
  y = r.y + r.height / 2 - height / (2 * zoom);
  return true;
}

}  // namespace app_core::canvas::camera
