// What the surface's pointer and keys need of a portal's page: its latest
// frame's size and tabs, the page point under a window point, and sending
// it an operation.
//
// Abstract so portal input is tested over pages a test sets
// (testing::PortalPages). The real implementation is canvas::PortalNodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "bridge_wire/portal_op.h"
#include "model/node.h"
#include "platform/gui/element.h"

namespace korvale_desktop::canvas::surface {

// What the surface needs of a portal's latest frame: the page's size in
// its own pixels, its tabs and the one shown (0: the portal's own page).
struct PortalPage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t tabs = 0;
  std::size_t active_tab = 0;
  friend bool operator==(const PortalPage&, const PortalPage&) = default;
};

class PortalPort {
 public:
  virtual ~PortalPort() = default;

  // None before the first frame.
  virtual std::optional<PortalPage> portal_page(model::NodeId node) = 0;
  // In page pixels; none off the picture or before the first frame.
  virtual std::optional<gui::Point> portal_point(model::NodeId node, gui::Point at) = 0;
  // False when the portal has no page yet.
  virtual bool portal_input(model::NodeId node, bridge_wire::portal::PortalOp op) = 0;
};

}  // namespace korvale_desktop::canvas::surface
