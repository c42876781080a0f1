#include "app_core/canvas/field_place.h"

#include <algorithm>

namespace app_core::canvas::field_place {
namespace {

// A node's header and the band under it, in canvas units; a field's own
// height, in pixels, which the centring takes out.
constexpr float kHeader = 32;
constexpr float kBand = 24;
constexpr float kFieldHeight = 30;

}  // namespace

Place title_field(const Rect& node, const Camera& camera) {
  const float z = camera.zoom;
  return {(node.y - camera.y) * z + (kHeader * z - kFieldHeight) / 2, (node.x - camera.x) * z + 22 * z,
          std::max((node.width - 34) * z, 120.0f)};
}

Place address_field(const Rect& node, const Camera& camera) {
  const float z = camera.zoom;
  return {(node.y - camera.y) * z + kHeader * z + (kBand * z - kFieldHeight) / 2, (node.x - camera.x) * z + 8 * z,
          std::max((node.width - 16) * z, 160.0f)};
}

Place words_field(const Rect& node, const Camera& camera) {
  const float z = camera.zoom;
  return {(node.y - camera.y) * z, (node.x - camera.x) * z, std::max(node.width * z, 240.0f)};
}

}  // namespace app_core::canvas::field_place
