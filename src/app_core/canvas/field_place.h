#pragma once

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/geometry.h"

// Where a text field edited over a node lies at the camera in force, so
// that it follows panning and zooming: the title field centred in the
// node's header after its leading space, a portal's address field in the
// band under the header, a words editor over the whole node. Positions are
// pixels from the canvas area's top-left corner; the field's height is its
// own.
namespace app_core::canvas::field_place {

struct Place {
  float top = 0;
  float left = 0;
  float width = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

// The node's rectangle is in canvas units; the camera's screen origin is
// not counted (the results are relative to the canvas area).
Place title_field(const Rect& node, const Camera& camera);
Place address_field(const Rect& node, const Camera& camera);
Place words_field(const Rect& node, const Camera& camera);

}  // namespace app_core::canvas::field_place
