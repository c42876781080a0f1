// A portal's address edited in place: a double click in the band under its
// header opens the "Portal address" field there, following the camera;
// Enter stores the trimmed address and sends the page to it, an address of
// spaces clears it and sends nothing, one a portal never opens is refused.
#include <gtest/gtest.h>

#include "app_core/canvas/field_place.h"
#include "app_core/testing/test_util.h"
#include "bridge_core/safe_text.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/testing/surface_rig.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using app_core::fixture::node;
using bridge_wire::portal::PortalOp;
using model::NodeKind;

// Both portals get a page entry before the redraw, so the drawn surface already has a page for
// each. Text fields are switched on because the tests type into the address field.
struct Rig : testing::SurfaceRig {
  explicit Rig(model::WorkspaceDocument doc) : SurfaceRig(std::move(doc), {.text_fields = true}) {
    portals->portal_pages[1] = PortalPage{};
    portals->portal_pages[2] = PortalPage{};
    redraw();
  }
  const model::StoredNode& portal(uint64_t n) { return *node(n); }
  // A double click in the band, right of its buttons.
  void open_address(uint64_t n) {
    // The point is taken in canvas units and then put through the camera, so the same spot is hit
    // at any zoom: portal 1 gives (96 + 420 - 60, 96 + 44) = (456, 140).
    const auto& p = portal(n);
    const auto& camera = port->controller().camera;
    const auto at = camera.to_screen({p.x + p.width - 60, p.y + 44});
    win().click({at.x, at.y}, gui::MouseButton::Left, 1);
    win().click({at.x, at.y}, gui::MouseButton::Left, 2);
  }
};

// Portal 1 ends at x = 516 and portal 2 starts at 700, so a click meant for one cannot land on the
// other. Portal 1 has an address so that a refused or cleared edit can be told apart.
model::WorkspaceDocument portals() {
  auto open = node(1, NodeKind::Portal, "Docs", 96, 96, 420, 300);
  open.portal_url = "https://docs.example/start";
  auto locked = node(2, NodeKind::Portal, "Pinned", 700, 96, 420, 300);
  locked.locked = true;
  return canvas({std::move(open), std::move(locked)});
}

TEST(PortalAddress, ADoubleClickInTheBandOpensTheFieldOverItAtTheCameraInForce) {
  Rig r(portals());
  r.open_address(2);
  EXPECT_FALSE(r.win().find("#rename-field")) << "a locked portal keeps its address";
  for (const float zoom : {1.0f, 0.5f}) {
    r.port->controller().camera.zoom = zoom;
    r.redraw();
    r.open_address(1);
    const auto field = r.win().find(gui::Role::TextInput, "Portal address");
    ASSERT_TRUE(field) << "at zoom " << zoom;
    EXPECT_TRUE(field->focused);
    EXPECT_EQ(r.title_field_text(), "https://docs.example/start");
    // The expected place comes from the same helper the field uses, given portal 1's rectangle as
    // built above. What is checked is that the live node and camera go into it and that the canvas
    // area's origin is added.
    const auto place = app_core::canvas::field_place::address_field({96, 96, 420, 300}, r.port->controller().camera);
    const auto box = r.win().find("#rename-field");
    ASSERT_TRUE(box);
    EXPECT_FLOAT_EQ(box->bounds.origin.x, r.view().area()->origin.x + place.left) << "at zoom " << zoom;
    EXPECT_FLOAT_EQ(box->bounds.origin.y, r.view().area()->origin.y + place.top) << "at zoom " << zoom;
    EXPECT_FLOAT_EQ(box->bounds.size.width, place.width) << "at zoom " << zoom;
    // Escape drops the edit, so the next zoom starts without an open field.
    r.win().key("escape");
    EXPECT_FALSE(r.win().find("#rename-field"));
  }
}

TEST(PortalAddress, EnterStoresTheTrimmedAddressAndSendsThePageThere) {
  const std::string refusal(bridge_core::safe_text::kPortalAddressRefusal);
  struct Case {
    const char* typed;
    std::optional<std::string> stored;  // the node's address afterwards
    std::optional<std::string> sent;    // where the page was sent
    std::optional<std::string> notice;
  };
  // The blank case trims to an empty address, which skips the scheme check, is stored as none and
  // navigates nowhere. The last two fail that check before any command is applied, so the old
  // address stays.
  const Case cases[] = {
      {"  https://example.org/a  ", "https://example.org/a", "https://example.org/a", std::nullopt},
      {"   ", std::nullopt, std::nullopt, std::nullopt},
      {"example.org", "https://docs.example/start", std::nullopt, refusal},
      {"file:///etc/passwd", "https://docs.example/start", std::nullopt, refusal},
  };
  for (const Case& c : cases) {
    // A new rig for each case keeps page operations and notices from carrying over.
    Rig r(portals());
    r.open_address(1);
    ASSERT_TRUE(r.win().find("#rename-field")) << c.typed;
    // Selecting everything makes the typed text replace the old address.
    r.win().key("ctrl-a");
    r.win().type(c.typed);
    r.win().key("enter");
    EXPECT_FALSE(r.win().find("#rename-field")) << c.typed;
    EXPECT_EQ(r.portal(1).portal_url, c.stored) << c.typed;
    std::optional<std::string> sent;
    // Other page operations are passed over; with several navigations the last would count.
    for (const auto& [n, op] : r.portals->portal_ops) {
      if (const auto* go = std::get_if<PortalOp::Navigate>(&op.value)) sent = go->url;
    }
    EXPECT_EQ(sent, c.sent) << c.typed;
    EXPECT_EQ(r.view().notice(), c.notice) << c.typed;
    // The canvas gets the keyboard back after a refusal too.
    EXPECT_TRUE(r.win().window().is_focused(r.view().focus().canvas().id())) << c.typed;
  }
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
