/*
 * Works out keyboard moves on plain values: which node a step selects, where the camera goes to
 * show it, and which saved view a key names. Only bring_into_view changes anything, namely the
 * caller's camera.
 */
#include "app_core/canvas/keyboard_steps.h"

#include <algorithm>

#include <fmt/format.h>

namespace app_core::canvas::steps {

std::optional<model::NodeId> step_target(std::span<const model::NodeId> order,
                                         const std::set<model::NodeId>& selection, bool forward) {
  if (order.empty()) return std::nullopt;
  // This end of the order stands unless exactly one node is selected and found below.
  size_t next = forward ? 0 : order.size() - 1;
  if (selection.size() == 1) {
    const auto it = std::ranges::find(order, *selection.begin());
    if (it != order.end()) {
      const auto i = static_cast<size_t>(it - order.begin());
      // Adding the size before subtracting keeps the unsigned index from wrapping: stepping back
      // from 0 of 4 gives 3.
      next = forward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
    }
  }
  return order[next];
}

bool bring_into_view(Camera& camera, Size viewport, Rect node) {
  // Dividing by the zoom turns pixels into canvas units, so the zoom must not be zero.
  const float w = viewport.width / camera.zoom;
  const float h = viewport.height / camera.zoom;
  const bool inside = node.x >= camera.x && node.y >= camera.y && node.x + node.width <= camera.x + w &&
                      node.y + node.height <= camera.y + h;
  if (inside) return false;
  // A node larger than the view never counts as inside, so it is centred, and reported as moved,
  // on every call.
  camera.x = node.x + node.width / 2 - w / 2;
  camera.y = node.y + node.height / 2 - h / 2;
  return true;
}

std::optional<ViewKey> view_key(std::string_view key, Held held) {
  if (!held.alt || held.shift) return std::nullopt;
  if (key.size() != 1 || key[0] < '1' || key[0] > '9') return std::nullopt;
  return ViewKey{static_cast<uint8_t>(key[0] - '0'), held.control || held.platform};
}

std::string view_saved(uint8_t slot) { return fmt::format("View {} saved · {}{} returns here", slot, "Alt+", slot); }

std::string no_view(uint8_t slot) { return fmt::format("No view {} yet · {}{} saves one", slot, "Ctrl+Alt+", slot); }

std::string view_deleted(uint8_t slot) { return fmt::format("View {} deleted", slot); }

}  // namespace app_core::canvas::steps
