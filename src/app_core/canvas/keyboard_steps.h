#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "app_core/canvas/canvas_camera.h"
#include "app_core/canvas/geometry.h"
#include "model/ids.h"

// The keyboard's moves over a canvas, without a window: the node Tab and
// Shift+Tab go to in reading order, the camera after such a step, the
// digit keys of the saved views and what they say.
namespace app_core::canvas::steps {

// The node a step goes to, given the reading order: after (or before) the
// only selected node, wrapping round; the first (or last) node when
// nothing, several nodes or a node out of the order is selected. None for
// an empty order.
std::optional<model::NodeId> step_target(std::span<const model::NodeId> order,
                                         const std::set<model::NodeId>& selection, bool forward);

// A node stepped onto comes into view: the camera stays when the node lies
// wholly inside the viewport (`viewport` in pixels), otherwise it keeps
// its zoom and centres the node. Whether the camera moved.
bool bring_into_view(Camera& camera, Size viewport, Rect node);

// The saved view a key names: Alt held, Shift not, and the key a digit
// from 1 to 9. `save` is set when Control or the platform key is held too.
struct ViewKey {
  uint8_t slot = 0;
  bool save = false;
  friend bool operator==(const ViewKey&, const ViewKey&) = default;
};
struct Held {
  bool alt = false;
  bool shift = false;
  bool control = false;
  bool platform = false;
};
std::optional<ViewKey> view_key(std::string_view key, Held held);

// "View 3 saved · Alt+3 returns here".
std::string view_saved(uint8_t slot);
// "No view 3 yet · Ctrl+Alt+3 saves one".
std::string no_view(uint8_t slot);
// "View 3 deleted".
std::string view_deleted(uint8_t slot);

}  // namespace app_core::canvas::steps
