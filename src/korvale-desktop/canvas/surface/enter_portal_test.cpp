// Enter on a selected portal: its page takes the keys until Shift+Escape,
// and Enter does nothing unless exactly one node is selected.
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/surface_rig.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::note;
using bridge_wire::portal::PortalOp;

TEST(EnterPortal, ItsPageTakesKeysAndTextUntilShiftEscape) {
  testing::SurfaceRig h(canvas(
      {app_core::fixture::node(1, model::NodeKind::Portal, "Docs", 96, 96, 400, 456), note(2, "Plan", 700, 96)}));
  h.portals->portal_pages[1] = PortalPage{1280, 800, 1};
  h.win().click({1200, 800});  // the empty canvas takes the keyboard

  // Two nodes selected: Enter enters neither.
  h.port->controller().selection = {id(1), id(2)};
  h.win().key("enter");
  EXPECT_FALSE(h.view().nodes().entered_portal);

  h.port->controller().selection = {id(1)};
  h.win().key("enter");
  EXPECT_EQ(h.view().nodes().entered_portal, id(1));
  h.win().key("f5");
  h.win().type("n");  // the page's letter, not the note tool
  ASSERT_EQ(h.portals->portal_ops.size(), 2u);
  EXPECT_EQ(h.portals->portal_ops[0].second.get_if<PortalOp::Key>()->key.key, "F5");
  EXPECT_EQ(h.portals->portal_ops[1].second, (PortalOp{PortalOp::Type{std::nullopt, "n"}}));
  EXPECT_EQ(h.port->controller().tool, std::nullopt);

  // Shift+Escape leaves it selected, and the keys are the canvas's again.
  h.win().key("shift-escape");
  EXPECT_FALSE(h.view().nodes().entered_portal);
  EXPECT_EQ(h.port->controller().selection, (std::set<model::NodeId>{id(1)}));
  h.win().key("f5");
  EXPECT_EQ(h.portals->portal_ops.size(), 2u);
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
