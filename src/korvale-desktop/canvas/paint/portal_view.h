// The painter of portal nodes: the page well, the band with the navigation
// marks, the page's tabs and its address, and the latest picture of the
// page below the band (or why there is none yet). Stateless: everything
// comes from the node frame's portal part.
#pragma once

#include <string>

#include "korvale-desktop/canvas/paint/node_view.h"

namespace korvale_desktop::canvas::node_views {

class PortalView final : public NodeView {
 public:
  void paint_body(const NodePaint& p, gui::Window& window) const override;
  void paint_overlay(const NodePaint& p, gui::Window& window) const override;
};

namespace portal_band {
// The band's tab slots: one per tab and a "+" while fewer than ten are
// open; none for a single page.
std::size_t slots(std::size_t tabs);
// Where the address starts, in canvas units from the node's left edge.
float address_left(std::size_t tabs);
// "{title} — {url}", the url alone, or the placeholder before any page.
std::string address_text(const PortalFrame& portal);
}  // namespace portal_band

}  // namespace korvale_desktop::canvas::node_views
