// The minimap's state between frames: the picture last built (shared by
// its paint step and the pointer listeners), where the picture sits in the
// window, the end of the needs-you list, a view-box drag and what the
// pointer is over. Held by the canvas surface for its life.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/canvas_minimap.h"
#include "app_core/canvas/minimap_picture.h"
#include "platform/gui/geometry.h"

namespace korvale_desktop::canvas::surface {

struct MinimapDrag {
  app_core::Point grab;                                // picture pixels from the view box's corner
  app_core::canvas::minimap::MiniTransform transform;  // in force when the drag began
};

namespace minimap_hover {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct ViewBox {
  friend bool operator==(const ViewBox&, const ViewBox&) = default;
};
struct Node {
  model::NodeId id;
  friend bool operator==(const Node&, const Node&) = default;
};
}  // namespace minimap_hover
using MinimapHover = std::variant<minimap_hover::None, minimap_hover::ViewBox, minimap_hover::Node>;

struct MinimapState {
  std::shared_ptr<std::vector<app_core::canvas::minimap::Block>> blocks =
      std::make_shared<std::vector<app_core::canvas::minimap::Block>>();
  std::shared_ptr<gui::Point> picture_origin = std::make_shared<gui::Point>();
  // Where the panel stands in the canvas area (pixels from its top-left),
  // as the last frame placed it; none before its first frame.
  std::optional<gui::Bounds> panel;
  // The pointer is over the panel: it is in use, and never faded.
  bool pointer_in = false;
  // A node lies beneath it this frame, and whether it was drawn faded for
  // that (not while in use).
  bool beneath = false;
  bool faded = false;
  std::shared_ptr<float> rail_bottom = std::make_shared<float>(0);
  bool shown = false;
  app_core::canvas::minimap::MiniTransform transform;
  app_core::Rect view_box;
  std::optional<MinimapDrag> drag;
  MinimapHover hover = minimap_hover::None{};
  app_core::canvas::minimap::Counts label_counts;
  std::string label;
  std::optional<app_core::canvas::Camera> return_camera;

  // Not built this frame: nothing is dragged or hovered.
  void hide() {
    shown = false;
    drag.reset();
    hover = minimap_hover::None{};
    pointer_in = false;
    beneath = false;
    faded = false;
  }
};

}  // namespace korvale_desktop::canvas::surface
