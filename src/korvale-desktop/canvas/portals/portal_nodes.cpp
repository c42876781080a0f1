// Portal nodes as the canvas paints and drives them: the keep-alive that
// keeps a visible page's pictures coming, the latest picture in the node's
// frame, the pointer mapped onto the page, and operations sent to it. The
// pictures and the input travel through the home hub's portal pump.
#include "korvale-desktop/canvas/portals/portal_nodes.h"

#include <algorithm>

#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"
#include "korvale-desktop/canvas/surface/portal_input/portal_pointer.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "model/ids.h"

namespace korvale_desktop::canvas {

namespace {

// Connection is asked first, so a failure counts only while the hub is not connected; with
// neither, the result is a default PortalService.
paint::PortalService service_of(const machines::terminal_hub::HubState& state) {
  if (state.connected()) return {paint::PortalService::State::Connected, {}};
  if (const std::string* failure = state.failure()) return {paint::PortalService::State::Failed, *failure};
  return {};
}

}  // namespace

// The one key under which a portal is touched, read, sent input and forgotten. apply_popups parses
// the node id back out of the same form, so both must change together.
std::string PortalNodes::peer_id(model::NodeId id) const { return model::ids::peer_id(deps_.canvas_key, id); }

void PortalNodes::frame(const model::StoredNode& node, node_views::NodeFrame& frame) {
  auto& portals = deps_.hub.portals();
  const std::string key = peer_id(node.id);
  const auto& camera = deps_.controller.camera;
  // Corner and size both go to screen units, because the visibility test compares them with the
  // viewport: at zoom 0.5 a node 720 wide covers 360 on screen.
  const app_core::Point corner = camera.to_screen({frame.rect.x, frame.rect.y});
  const gui::Bounds on_screen{{corner.x, corner.y}, {frame.rect.width * camera.zoom, frame.rect.height * camera.zoom}};
  const gui::Bounds area{{camera.screen_origin.x, camera.screen_origin.y},
                         {deps_.controller.viewport_size.width, deps_.controller.viewport_size.height}};
  // Without a workspace in the layer no page is asked for. Skipping the touch does not end the
  // method: the node still gets its portal part from whatever shot the hub holds.
  if (!deps_.layer.workspace.empty() && paint::portal_wanted(on_screen, area, camera.zoom)) {
    portals.touch(key, host_wire::portal::PortalRef{deps_.layer, node.id.value}, node.portal_url.value_or(""),
                  paint::portal_capture_width(camera.zoom, frame.rect.width));
  }
  // Read before frame.portal is replaced below, or the entered flag would be lost with the old
  // part.
  const bool entered = frame.portal && frame.portal->entered;
  frame.portal = paint::portal_part(node, portals.shot(key), service_of(deps_.hub.state()), entered);
}

std::optional<machines::portal_frames::Shot> PortalNodes::shot(model::NodeId id) const {
  return deps_.hub.portals().shot(peer_id(id));
}

std::optional<std::pair<float, float>> PortalNodes::point(model::NodeId id, float x, float y) const {
  const model::StoredNode* node = document().find_node(id);
  if (node == nullptr) return std::nullopt;
  const auto picture = shot(id);
  if (!picture) return std::nullopt;
  // The picture's own size is passed as the page's, so the result is in page pixels whatever the
  // node's size or the zoom.
  const auto point = surface::portal_pointer::page_point(
      deps_.controller.camera, {node->x, node->y, node->width, node->height}, picture->width, picture->height, x, y);
  if (!point) return std::nullopt;
  return std::pair{point->x, point->y};
}

std::optional<surface::PortalPage> PortalNodes::portal_page(model::NodeId node) {
  auto page = shot(node);
  if (!page) return std::nullopt;
  return surface::PortalPage{page->width, page->height, page->tabs, page->active_tab};
}

std::optional<gui::Point> PortalNodes::portal_point(model::NodeId node, gui::Point at) {
  auto point_on_page = point(node, at.x, at.y);
  if (!point_on_page) return std::nullopt;
  return gui::Point{point_on_page->first, point_on_page->second};
}

bool PortalNodes::input(model::NodeId id, bridge_wire::portal::PortalOp op) const {
  auto& portals = deps_.hub.portals();
  const std::string key = peer_id(id);
  // A shot stands for a page that exists. Without one the operation is dropped, not queued, and
  // false tells the caller so.
  if (!portals.shot(key)) return false;
  portals.input(key, std::move(op));
  return true;
}

// Compares the last call's portal ids with the document's. With {5, 8} remembered and {5, 10}
// present, 8 is forgotten on the hub and 10 is only remembered. The first call has nothing
// remembered and forgets nothing; an id that is no longer a Portal counts as gone.
void PortalNodes::forget_gone() {
  std::set<model::NodeId> current;
  for (const auto& node : document().nodes) {
    if (node.kind == model::NodeKind::Portal) current.insert(node.id);
  }
  for (const model::NodeId id : portal_nodes_) {
    if (!current.contains(id)) deps_.hub.portals().forget(peer_id(id));
  }
  // Replaced only after the loop, which needs the old set and the new one side by side.
  portal_nodes_ = std::move(current);
}

}  // namespace korvale_desktop::canvas
