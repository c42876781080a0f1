/*
 * Checks the card by its effects: where clicks land, and how rendered pixels compare with one
 * another. Both tests draw the same view and pick their points from its fixed geometry, so moving
 * a block there means choosing new points.
 */
#include "ui_kit/overlay_card.h"

#include <gtest/gtest.h>

#include "platform/gui/testing/testing.h"
#include "ui_kit/color.h"

namespace ui_kit::primitives {
namespace {

// A clickable backdrop with an overlay card over its middle and a plain
// block of the overlay fill beside it.
struct Over {
  explicit Over(gui::Cx<Over>&) {}
  gui::Element render(gui::Window&, gui::Cx<Over>& cx) {
    const auto p = ui_tokens::Palette::dark();
    gui::Block card = overlay_card(p);
    // The card covers x 20 to 120 and y 20 to 80.
    card.id("card").absolute().left(20).top(20).width(100).height(60);
    gui::Block root;
    root.id("root")
        .size_full()
        .child(gui::block()
                   .id("backdrop")
                   .absolute()
                   .left(0)
                   .top(0)
                   .size_full()
                   .on_click(cx.listener([](Over& o, const gui::ClickEvent&, gui::Window&, gui::Cx<Over>&) { ++o.clicks; })))
        .child(std::move(card))
        .child(gui::block().id("fill").absolute().left(140).top(20).width(40).height(60).background(
            color(p.overlay)));
    return root;
  }
  int clicks = 0;
};

// (70, 50) is the middle of the card; (10, 90) lies left of it and below it, on the bare backdrop.
TEST(OverlayCard, APressOnTheCardStaysOffWhatLiesBeneath) {
  gui::testing::TestApp t;
  auto v = t.app().create<Over>();
  auto w = t.open_window({200, 100}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
  w.click({70, 50});
  EXPECT_EQ(v.read(t.app()).clicks, 0);
  w.click({10, 90});
  EXPECT_EQ(v.read(t.app()).clicks, 1);
}

TEST(OverlayCard, OverlayFillInsideABorderAndRoundCorners) {
  gui::testing::TestApp t;
  auto v = t.app().create<Over>();
  auto w = t.open_window({200, 100}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
  const gui::PixelBuffer px = w.render();
  // x = 160 falls in the plain block, which spans 140 to 180, so the fill is compared with a drawn
  // sample and no colour value is written here.
  EXPECT_EQ(px.at(70, 50), px.at(160, 50)) << "the overlay fill";
  EXPECT_NE(px.at(70, 20), px.at(70, 50)) << "a border along the top";
  // (20, 20) is the corner of the card's box, which the rounding leaves outside the border.
  EXPECT_NE(px.at(20, 20), px.at(70, 20)) << "the corner is cut round";
}

}  // namespace
}  // namespace ui_kit::primitives
