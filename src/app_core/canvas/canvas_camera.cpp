#include "app_core/canvas/canvas_camera.h"

#include <algorithm>
#include <cmath>

namespace app_core::canvas::camera {

float clamp_zoom(float zoom) { return std::isfinite(zoom) ? std::clamp(zoom, kMinZoom, kMaxZoom) : 1.0f; }

void Camera::focus(const Rect& r, float width, float height) {
  const float zx = (width - 2 * kFocusMargin) / std::max(r.width, 1.0f);
  const float zy = (height - 2 * kFocusMargin) / std::max(r.height, 1.0f);
  float z = std::isnan(zx) ? zy : std::isnan(zy) ? zx : std::min(zx, zy);
  z = std::max(z, kFocusMinZoom);
  z = std::min(z, kFocusMaxZoom);
  zoom = clamp_zoom(z);
  x = r.x + r.width / 2 - width / (2 * zoom);
  y = r.y + r.height / 2 - height / (2 * zoom);
}

}  // namespace app_core::canvas::camera
