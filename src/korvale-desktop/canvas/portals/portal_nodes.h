// The canvas's portal nodes: their pictures in the paint frames, the
// pointer mapped onto their pages, operations sent to the pages, and what
// the portal pump learned about the pages (failures, popups, pages that
// closed themselves). The pictures and the input travel through the home
// hub's portal pump.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_core/canvas/canvas_controller.h"
#include "app_core/canvas/command.h"
#include "app_core/canvas/session.h"
#include "bridge_wire/portal_op.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/surface/ports/portal_port.h"
#include "korvale-desktop/machines/portal_frames/portals.h"
#include "korvale-desktop/machines/terminal_hub/terminals_face.h"

namespace korvale_desktop::canvas {

struct PortalDeps {
  // The home hub, whose pump carries every portal of the canvas.
  const machines::terminal_hub::Terminals& hub;
  app_core::WorkspaceSession& session;
  app_core::canvas::controller::CanvasController& controller;
  const host_wire::bridge::LayerKey& layer;
  // "{canvas key}" of the peer ids "{canvas key}:{node id}".
  const std::string& canvas_key;
  std::function<void(std::string)> show_notice;
  std::function<void(std::vector<app_core::AppCommand>)> apply;
  // The terminals follow the document.
  std::function<void()> sync_terminals;
  std::function<void()> redraw;
};

class PortalNodes final : public surface::PortalPort {
 public:
  explicit PortalNodes(PortalDeps deps) : deps_(std::move(deps)) {}

  // The portal part of a portal node's paint frame: keeps the page's
  // pictures coming while the node is on screen, and takes the latest one.
  void frame(const model::StoredNode& node, node_views::NodeFrame& frame);
  // The surface's view of the same: the page's size and tabs, the page
  // point under a window point, and an operation sent to the page.
  std::optional<surface::PortalPage> portal_page(model::NodeId node) override;
  std::optional<gui::Point> portal_point(model::NodeId node, gui::Point at) override;
  bool portal_input(model::NodeId node, bridge_wire::portal::PortalOp op) override {
    return input(node, std::move(op));
  }
  // The latest frame state of the portal's page; none before the first.
  std::optional<machines::portal_frames::Shot> shot(model::NodeId id) const;
  // The page point under a window point of the portal's picture, in the
  // page's own pixels; none off the picture or before the first frame.
  std::optional<std::pair<float, float>> point(model::NodeId id, float x, float y) const;
  // Sends an operation to the portal's page; false when the portal has no
  // page on its host yet.
  bool input(model::NodeId id, bridge_wire::portal::PortalOp op) const;
  // The refresh pass's portal step: failures of portal operations become
  // the notice, popups become portal nodes beside their parent, pages that
  // closed themselves take their node with them.
  void apply_popups();
  // Portal nodes that left the canvas: their pages are closed on the host.
  void forget_gone();

 private:
  const model::WorkspaceDocument& document() const { return deps_.session.core.document(); }
  std::string peer_id(model::NodeId id) const;
  PortalDeps deps_;
  // The portal nodes of the last terminal pass.
  std::set<model::NodeId> portal_nodes_;
};

}  // namespace korvale_desktop::canvas
