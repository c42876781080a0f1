#pragma once

#include <optional>
#include <string_view>

#include "app_core/canvas/geometry.h"

// The mapping between the canvas and its minimap, the small overview in a
// corner of the canvas view, and the minimap's display mode.
namespace app_core::canvas::minimap {

inline constexpr float kWidth = 192;
inline constexpr float kHeight = 124;
inline constexpr float kMinBox = 6;  // the view frame is never smaller

// Canvas point p ↦ offset + (p − world corner) × scale.
struct MiniTransform {
  Rect world;       // canvas units shown, margin included
  Point offset;     // minimap pixels where the world's corner lands
  Size size;        // minimap pixels, at least 1 × 1
  float scale = 1;  // minimap pixels per canvas unit, both axes

  // The visible part and the nodes (when there are any), grown by 2 per
  // cent on every side, fitted and centred into the minimap.
  static MiniTransform fit(std::optional<Rect> node_bounds, Rect visible, float width, float height);
  // The frame drawn around the visible part: at least 6 × 6 pixels, at most
  // the minimap, always wholly inside it.
  Rect view_box(Rect visible) const;

  Point to_minimap(Point canvas) const;
  Point to_canvas(Point minimap) const;
};

enum class MinimapMode {
  On,
  Off,
  Auto
};

// "on" and "off"; every other text is Auto, so no stored text fails.
MinimapMode read_mode(std::string_view text);
std::string_view mode_text(MinimapMode mode);

}  // namespace app_core::canvas::minimap
