// The controller's keyboard, menu and palette actions, and the minimap's
// jump to a node.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app_core/canvas/canvas_controller.h"

namespace app_core::canvas::controller {

namespace {

using model::NodeId;
using model::StoredNode;

// Joins several lambdas into one callable, so that std::visit picks the handler by the type of the
// action. An action type that no handler accepts fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// Rounds to the nearest whole step before adding, so zooming by keys returns to the grid after a
// free wheel zoom. If a step were 0.1, zoom 1.04 plus two steps would give 1.2, not 1.24.
float stepped_zoom(float zoom, float steps) {
  return camera::clamp_zoom((std::round(zoom / kZoomStep) + steps) * kZoomStep);
}

}  // namespace

// A null list means every node, while an empty list matches none and leaves the camera as it was.
void CanvasController::fit(const model::WorkspaceDocument& document, const std::vector<NodeId>* only) {
  // The box starts inside out, so the first usable coordinate replaces each side.
  float left = std::numeric_limits<float>::infinity();
  float top = left;
  float right = -left;
  float bottom = -left;
  bool any = false;
  for (const StoredNode& node : document.nodes) {
    if (only != nullptr && std::find(only->begin(), only->end(), node.id) == only->end()) continue;
    any = true;
    // A coordinate that is not a number is passed over.
    if (!std::isnan(node.x)) left = std::min(left, node.x);
    if (!std::isnan(node.y)) top = std::min(top, node.y);
    if (!std::isnan(node.x + node.width)) right = std::max(right, node.x + node.width);
    if (!std::isnan(node.y + node.height)) bottom = std::max(bottom, node.y + node.height);
  }
  if (!any) return;
  const float box_w = right - left;
  const float box_h = bottom - top;
  // The view the nodes fit in ends where the bars at its foot begin.
  const float open_height = this->open_height();
  // The margin is taken off in pixels before dividing, and once for both sides together, since the
  // box is centred. Sides under 1 count as 1, which avoids dividing by zero. The smaller ratio
  // wins so that both axes fit, as far as the zoom limits allow.
  const float zoom = camera::clamp_zoom(std::min((viewport_size.width - kFitMargin) / std::max(box_w, 1.0f),
                                                 (open_height - kFitMargin) / std::max(box_h, 1.0f)));
  camera.zoom = zoom;
  // The camera holds the canvas point at the view's top-left corner: the box centre less half the
  // view, converted from pixels by the new zoom. Halving the open height centres the box above the
  // bars.
  camera.x = left + box_w / 2 - viewport_size.width / (2 * zoom);
  camera.y = top + box_h / 2 - open_height / (2 * zoom);
  camera_moved = true;
}

// Here an empty list means every node, unlike in fit, where it means none.
bool CanvasController::keep_in_view(const model::WorkspaceDocument& document, std::span<const NodeId> ids) {
  float left = std::numeric_limits<float>::infinity();
  float top = left;
  float right = -left;
  float bottom = -left;
  for (const StoredNode& node : document.nodes) {
    if (!ids.empty() && std::find(ids.begin(), ids.end(), node.id) == ids.end()) continue;
    // A sum that is not finite drops the whole node, whereas fit passes over single coordinates.
    if (!std::isfinite(node.x + node.width) || !std::isfinite(node.y + node.height)) continue;
    left = std::min(left, node.x);
    top = std::min(top, node.y);
    right = std::max(right, node.x + node.width);
    bottom = std::max(bottom, node.y + node.height);
  }
  // left stays greater than right when no node was counted. The negated comparisons also turn away
  // a viewport size that is not a number.
  if (left > right || !(viewport_size.width > 0) || !(viewport_size.height > 0)) return false;
  if (!camera.keep_in_view({left, top, right - left, bottom - top}, viewport_size.width, viewport_size.height)) {
    return false;
  }
  camera_moved = true;
  return true;
}

// Changes to the document are returned as commands for the caller to carry out; the camera,
// selection, tool and gesture are changed here at once.
std::vector<AppCommand> CanvasController::action(const model::WorkspaceDocument& document, const CanvasAction& chosen) {
  std::vector<AppCommand> out;
  const Point centre{viewport_size.width / 2, viewport_size.height / 2};
  std::visit(
      Overloaded{
          [&](const action::Undo&) { out.push_back(command::Undo{}); },
          [&](const action::Redo&) { out.push_back(command::Redo{}); },
          [&](const action::DeleteSelection&) {
            // A selected wire takes precedence: it alone is disconnected and the selected nodes
            // stay. The exchange clears it, so the next delete reaches the nodes.
            const std::optional<uint64_t> wire = std::exchange(selected_wire, std::nullopt);
            if (wire) {
              out.push_back(command::Disconnect{*wire});
              return;
            }
            std::vector<NodeId> ids = movable(document, selection);
            if (!ids.empty()) out.push_back(command::DeleteNodes{std::move(ids)});
          },
          [&](const action::Nudge& nudge) {
            std::vector<NodeId> ids = movable(document, selection);
            if (ids.empty()) return;
            const float step = nudge.large ? kLargeNudge : kNudge;
            out.push_back(command::MoveNodes{std::move(ids), nudge.dx * step, nudge.dy * step});
          },
          [&](const action::ZoomIn&) { zoom_about(stepped_zoom(camera.zoom, 2), centre); },
          [&](const action::ZoomOut&) { zoom_about(stepped_zoom(camera.zoom, -2), centre); },
          [&](const action::ZoomReset&) { zoom_about(1.0f, centre); },
          [&](const action::FitAll&) { fit(document, nullptr); },
          [&](const action::FitSelection&) {
            const std::vector<NodeId> chosen_ids(selection.begin(), selection.end());
            fit(document, &chosen_ids);
          },
          [&](const action::FocusSelection&) {
            if (selection.size() != 1) return;
            const StoredNode* node = document.find_node(*selection.begin());
            if (node == nullptr) return;
            // Only the first view is remembered, so focusing on several nodes in turn still leads
            // back to where it began. It must be saved before focus_on overwrites the camera.
            if (!return_camera) return_camera = camera;
            focus_on({node->x, node->y, node->width, node->height});
          },
          [&](const action::RestoreCamera&) {
            // Taking the saved view out makes a second restore do nothing until another focus. The
            // fields are copied singly to leave screen_origin at its current value.
            if (const std::optional<Camera> back = std::exchange(return_camera, std::nullopt)) {
              camera.x = back->x;
              camera.y = back->y;
              camera.zoom = back->zoom;
              camera.zoom_remainder = back->zoom_remainder;
              camera_moved = true;
            }
          },
          [&](const action::Cancel&) {
            // Each call undoes one layer: first the gesture, then the tool, then the selection.
            // With all three present it takes three calls to clear them.
            if (!std::holds_alternative<gesture::Idle>(gesture)) {
              gesture = gesture::Idle{};
            } else if (!tool) {
              selection.clear();
              selected_wire.reset();
            } else {
              tool.reset();
            }
          },
          [&](const action::SelectAll&) {
            for (const StoredNode& node : document.nodes) selection.insert(node.id);
          },
          [&](const action::GroupSelection&) {
            if (selection.size() < 2) return;
            out.push_back(command::GroupNodes{std::vector<NodeId>(selection.begin(), selection.end()), ""});
          },
          [&](const action::UngroupSelection&) {
            for (const model::StoredGroup& group : document.groups) {
              // One selected member is enough to dissolve its whole group, and each touched group
              // gets its own command.
              const bool touched = std::any_of(group.members.begin(), group.members.end(),
                                               [&](NodeId member) { return selection.contains(member); });
              if (touched) out.push_back(command::Ungroup{group.id});
            }
          },
          [&](const action::Tool& choice) {
            // A gesture begun under the previous tool must not carry on under the new one.
            gesture = gesture::Idle{};
            tool = choice.kind;
          },
      },
      chosen);
  return out;
}

float CanvasController::open_height() const {
  // The covered part counts for at most half the view: 600 covered of 800 leaves 400, not 200. A
  // negative value counts as 0.
  return viewport_size.height - std::clamp(covered_foot, 0.0f, viewport_size.height / 2);
}

void CanvasController::focus_on(Rect frame) {
  camera.focus(frame, viewport_size.width, open_height());
  camera_moved = true;
}

void CanvasController::go_to_node(Rect frame, NodeId id, const Camera& back) {
  // The view to return to comes from the caller, not from the current camera, and is ignored while
  // an earlier one is still waiting.
  if (!return_camera) return_camera = back;
  focus_on(frame);
  select_only(id);
}

}  // namespace app_core::canvas::controller
