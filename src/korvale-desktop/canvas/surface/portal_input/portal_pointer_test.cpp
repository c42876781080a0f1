/*
 * Checks the portal's pointer and key functions with tables of cases, one test for each function.
 * The functions depend on their arguments alone, so a case is plain values and needs no window,
 * page or fixture. Each loop calls the function, compares the result with the expected one and
 * prints the case's label or inputs on a failure. An empty optional in a table stands for input
 * that must give no result.
 */
#include "korvale-desktop/canvas/surface/portal_input/portal_pointer.h"

#include <gtest/gtest.h>

namespace korvale_desktop::canvas::surface::portal_pointer {
namespace {

using bridge_wire::portal::PortalOp;
using bridge_wire::portal::ScrollDirection;

TEST(PortalPointer, WindowPointsMapOntoThePageOfTheLatestPicture) {
  struct Case {
    const char* what;
    float zoom;
    app_core::Point camera;  // canvas point at the area's corner
    app_core::Point corner;  // the canvas area in the window
    app_core::Rect node;
    std::uint32_t fw, fh;
    float px, py;
    std::optional<PagePoint> page;
  };
  // At zoom 1 with no pan the picture starts at x 100 and y 50 + 56 = 106. It is 400 wide and 400
  // * 800 / 1280 = 250 high, so it ends at (500, 356), well above the node's own bottom at 650.
  const app_core::Rect node{100, 50, 400, 600};
  // The sums in the table are the picture's corner plus half its size. In the panned case the
  // corner is (100 - 50) + 240 = 290 across and (50 + 20) + 40 + 56 = 166 down; zoom 2 doubles
  // corner and size alike.
  const Case cases[] = {
      {"the picture's corner", 1, {0, 0}, {0, 0}, node, 1280, 800, 100, 106, PagePoint{0, 0}},
      {"in the header band", 1, {0, 0}, {0, 0}, node, 1280, 800, 300, 105.5f, std::nullopt},
      {"its middle", 1, {0, 0}, {0, 0}, node, 1280, 800, 300, 231, PagePoint{640, 400}},
      {"the right and bottom edges", 1, {0, 0}, {0, 0}, node, 1280, 800, 500, 356, PagePoint{1280, 800}},
      {"below a wide page in a tall node", 1, {0, 0}, {0, 0}, node, 1280, 800, 300, 357, std::nullopt},
      {"beside it", 1, {0, 0}, {0, 0}, node, 1280, 800, 99, 200, std::nullopt},
      {"zoom 2: twice as far from the corner", 2, {0, 0}, {0, 0}, node, 1280, 800, 200 + 400, 212 + 250,
       PagePoint{640, 400}},
      {"a panned camera and a canvas area off the window's corner", 1, {50, -20}, {240, 40}, node, 1280, 800,
       290 + 200, 166 + 125, PagePoint{640, 400}},
      {"no size yet", 1, {0, 0}, {0, 0}, node, 0, 800, 300, 231, std::nullopt},
      {"no height", 1, {0, 0}, {0, 0}, node, 1280, 0, 300, 231, std::nullopt},
  };
  for (const Case& k : cases) {
    app_core::canvas::Camera camera;
    camera.x = k.camera.x;
    camera.y = k.camera.y;
    camera.zoom = k.zoom;
    camera.screen_origin = k.corner;
    // Compares floats exactly, with no tolerance. That works because the cases divide evenly, such
    // as 125 / 250 * 800 = 400; a new case needs numbers that do too.
    EXPECT_EQ(page_point(camera, k.node, k.fw, k.fh, k.px, k.py), k.page) << k.what;
  }
}

// A notch scrolls the page as far as a browser would, whatever the size of
// its picture on the canvas; a touchpad's pixels move the page with the
// fingers at the picture's scale.
TEST(PortalPointer, TheWheelScrollsThePageAsABrowserWould) {
  struct Case {
    float dx, dy;
    bool in_lines;
    float scale;
    // Empty when no scroll is expected; pixels is then not looked at.
    std::optional<ScrollDirection> direction;
    std::uint32_t pixels;
  };
  // The larger axis wins and the other is dropped: (-2, 1) in lines becomes 200 to the right.
  // Scale counts for pixel deltas alone, so 40 at 3.2 gives 128 while a notch stays 100.
  const Case cases[] = {
      {0, 1, true, 1, ScrollDirection::Up, 100},     // one notch away from the user
      {0, -1, true, 1, ScrollDirection::Down, 100},  // one notch towards
      {0, 1, true, 3.2f, ScrollDirection::Up, 100},  // the picture drawn smaller: still a browser's notch
      {0, 1, true, 0.4f, ScrollDirection::Up, 100},  // drawn larger: the same
      {0, -3, true, 1, ScrollDirection::Down, 300},
      {0, 0.25f, true, 1, ScrollDirection::Up, 25},  // a part of a notch (a precise wheel)
      {0, 0.009f, true, 1, std::nullopt, 0},         // under a page pixel
      {-2, 1, true, 1, ScrollDirection::Right, 200},
      {0, 40, false, 3.2f, ScrollDirection::Up, 128},  // a touchpad's window pixels at the picture's scale
      {0, -40, false, 1, ScrollDirection::Down, 40},
      {30, -30, false, 1, ScrollDirection::Down, 30},  // a tie goes to the vertical
      {30, 10, false, 1, ScrollDirection::Left, 30},
      {-30.4f, 10, false, 1, ScrollDirection::Right, 30},
      {0, 0.9f, false, 1, std::nullopt, 0},
      {0, 1e12f, false, 1e12f, ScrollDirection::Up, 4294967295u},  // saturates
  };
  for (const Case& k : cases) {
    auto scroll = wheel_scroll({k.dx, k.dy}, k.in_lines, k.scale);
    // Must come before the reads below: once both sides agree, a present scroll means that the
    // expected direction is present as well. A mismatch ends the whole test, not just this case.
    ASSERT_EQ(scroll.has_value(), k.direction.has_value()) << k.dx << "," << k.dy << " lines " << k.in_lines;
    if (!scroll) continue;
    EXPECT_EQ(scroll->direction, *k.direction) << k.dx << "," << k.dy << " lines " << k.in_lines;
    EXPECT_EQ(scroll->pixels, k.pixels) << k.dx << "," << k.dy << " lines " << k.in_lines;
  }
}

TEST(PortalPointer, KeysReachThePageByItsNamesAndOthersAreLeftAlone) {
  struct Case {
    const char* key;
    gui::Modifiers mods;
    std::optional<std::string> page;
  };
  // The cases take each way to a name: the table, a function key's digits and a single character.
  // "insert" and "fx" fit none of them.
  const Case cases[] = {
      {"up", {}, "ArrowUp"},          {"pagedown", {}, "PageDown"}, {"enter", {}, "Enter"},
      {"backspace", {}, "Backspace"}, {"f5", {}, "F5"},             {"f12", {}, "F12"},
      {"a", {.control = true}, "a"},  {"insert", {}, std::nullopt}, {"fx", {}, std::nullopt},
      {"", {}, std::nullopt},
  };
  for (const Case& k : cases) {
    gui::Keystroke stroke;
    stroke.key = k.key;
    stroke.modifiers = k.mods;
    auto key = page_key(stroke);
    ASSERT_EQ(key.has_value(), k.page.has_value()) << k.key;
    if (key) {
      EXPECT_EQ(key->key, *k.page) << k.key;
    }
  }
  gui::Keystroke chord;
  chord.key = "tab";
  // All four are set, so a modifier lost on the way to the page's key fails the comparison. The
  // result is read unchecked, which holds because "tab" is in the name table.
  chord.modifiers = {.control = true, .alt = true, .shift = true, .platform = true};
  EXPECT_EQ(page_key(chord)->modifiers, (bridge_wire::portal::PortalModifiers{true, true, true, true}));
}

TEST(PortalPointer, TheBandOffersNavigationWithoutTabsAndSlotsWithThem) {
  auto evaluate = [](const char* script) { return PortalOp{PortalOp::Evaluate{script}}; };
  struct Case {
    float x;
    std::size_t tabs;
    std::optional<PortalOp> op;
  };
  // The values sit on the edges, where a range includes its start but not its end: 6 is the first
  // button, 28 the second, 72 is past the third. With 3 tabs, 136 is the new-tab slot and 156 is
  // past it. The last case shows that the buttons still answer when tabs are open.
  const Case cases[] = {
      {5, 1, std::nullopt},
      {6, 1, evaluate("history.back()")},
      {28, 1, evaluate("history.forward()")},
      {71.9f, 1, evaluate("location.reload()")},
      {72, 1, std::nullopt},
      {90, 1, std::nullopt},                                   // the address
      {76, 3, PortalOp{PortalOp::TabSelect{0}}},
      {135.9f, 3, PortalOp{PortalOp::TabSelect{2}}},
      {136, 3, PortalOp{PortalOp::TabNew{}}},                  // "+"
      {156, 3, std::nullopt},
      {76 + 20 * 10, 10, std::nullopt},                        // ten tabs: no "+"
      {76 + 20 * 9, 10, PortalOp{PortalOp::TabSelect{9}}},
      {10, 3, evaluate("history.back()")},
  };
  // Equality covers the kind of operation and its content, so a wrong slot number or script fails
  // too.
  for (const Case& k : cases) EXPECT_EQ(band_press(k.x, k.tabs), k.op) << k.x << " with " << k.tabs << " tabs";
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface::portal_pointer
