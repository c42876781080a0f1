// The portal painter from fixed frames in a headless window, and the
// portal part of a node's frame from fixed shots.
#include "korvale-desktop/canvas/paint/portal_view.h"

#include <gtest/gtest.h>

#include <functional>

#include "korvale-desktop/canvas/paint/card.h"
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/color.h"

namespace korvale_desktop::canvas::node_views {
namespace {

using paint::PortalService;

// A view whose drawing is whatever function `fn` holds, so a test can run the painter inside a
// real paint pass. `fn` has to be set before the window renders, because calling an empty
// std::function throws.
struct Painted {
  explicit Painted(gui::Cx<Painted>&) {}
  std::function<void(gui::Bounds, gui::Window&)> fn;
  gui::Element render(gui::Window&, gui::Cx<Painted>&) {
    // The closure takes its own copy of the function, so the element doesn't depend on the view
    // staying unchanged after render returns.
    auto f = fn;
    return gui::canvas([](gui::Bounds, gui::Window&, gui::App&) {},
                       [f](gui::Bounds b, gui::Window& w, gui::App&) { f(b, w); })
        .size_full();
  }
};

// The test picture has this one colour throughout, so counting its pixels measures the painted
// area.
constexpr uint32_t kPage = 0xC81EA0;  // rgb(200, 30, 160)

// Allows less than 15 either way in each channel, for example red 186 to 214 around 200, so slight
// changes from scaling or blending still count. The top byte is ignored.
bool is_page(uint32_t c) {
  const uint32_t r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
  return r > 185 && r < 215 && g < 45 && b > 145 && b < 175;
}

// The title is fixed. An empty `portal` gives a portal node without its portal part.
NodeFrame portal_node(std::optional<PortalFrame> portal) {
  NodeFrame f;
  f.kind = model::NodeKind::Portal;
  f.title = "Docs";
  f.portal = std::move(portal);
  return f;
}

// Paints one node at `bounds` and gives the window's pixels.
gui::PixelBuffer paint(const NodeFrame& node, gui::Bounds bounds, float zoom, uint8_t lod,
                       gui::Size window = {800, 800}) {
  // The app, view and window live only for this call; the returned pixel buffer is what outlasts
  // them.
  gui::testing::TestApp t;
  auto view = t.app().create<Painted>();
  const auto palette = ui_tokens::Palette::dark();
  t.app().update(view, [&](Painted& p, auto&) {
    // `node` is captured by reference, which holds because the window is rendered before this
    // function returns. The bounds handed in by the window are ignored: the node is placed at the
    // caller's `bounds`, in window pixels.
    p.fn = [&node, bounds, zoom, lod, palette](gui::Bounds, gui::Window& w) {
      const NodePaint np{node, palette, bounds, zoom, app_core::terminal_grid::kCellWidth, lod};
      paint::paint_node(np, view_for(model::NodeKind::Portal), paint::HeaderMetrics::at(zoom), w);
    };
  });
  auto win = t.open_window(window, [&](gui::Window&, gui::App&) { return gui::AnyView(view); });
  return win.render();
}

struct Region {
  int x0, y0, x1, y1;  // half open
};
// Counts the pixels in `r` that satisfy `pred`. The region must lie inside the window the pixels
// came from, as no clipping is done here.
int count(const gui::PixelBuffer& px, Region r, const std::function<bool(uint32_t)>& pred) {
  int n = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) n += pred(px.at(x, y)) ? 1 : 0;
  }
  return n;
}

PortalFrame with_picture() {
  PortalFrame p;
  p.url = "http://127.0.0.1/block";
  // The picture is a tenth of the page's size but has the same shape (128 / 80 = 1280 / 800 =
  // 1.6), so the tests also show that it is scaled up to the node's width.
  p.image = gui::Image::from_pixels(128, 80, std::vector<uint32_t>(128 * 80, 0xFF000000u | kPage));
  p.page_width = 1280;
  p.page_height = 800;
  return p;
}

TEST(PortalPaint, ThePictureFillsTheNodesWidthBelowTheBandAtThePagesShape) {
  // 1280 × 800 in a node 400 wide: 400 × 250 under the 56-pixel head.
  const auto px = paint(portal_node(with_picture()), {{20, 20}, {400, 500}}, 1, 2);
  // Clear of the rounded bottom corners.
  const Region picture{22, 78, 418, 20 + 56 + 238};
  // The head ends at y = 20 + 56 = 76 and the picture at 76 + 250 = 326. The region stays inside
  // that, 396 by 236 pixels, and each of them must have the page colour.
  EXPECT_EQ(count(px, picture, is_page), (picture.x1 - picture.x0) * (picture.y1 - picture.y0));
  EXPECT_EQ(count(px, {0, 0, 800, 20 + 56 - 1}, is_page), 0) << "title bar and band stay clear";
  // Starts at y = 328, two pixels below the picture's end at 326, to leave room for a blended
  // edge.
  EXPECT_EQ(count(px, {0, 20 + 56 + 252, 800, 800}, is_page), 0) << "the well below the picture";
  EXPECT_EQ(count(px, {421, 0, 800, 800}, is_page), 0);
}

// A wide picture, as the canvas asks for at 175 % and more, is painted
// once across the node: its left band at the left, then its two halves.
TEST(PortalPaint, AWidePictureIsPaintedOnceAcrossTheNode) {
  constexpr uint32_t kGreen = 0x14C814, kRed = 0xDC1414, kBlue = 0x1414DC;
  // The heights follow the page's 1440 by 900 shape with integer division: 640 gives 400, 1225
  // gives 765, 1300 gives 812 and 1600 gives 1000. The largest node ends at x = 1660 and y = 1138,
  // still inside the 1700 by 1200 window.
  for (const int width : {640, 1225, 1300, 1600}) {
    SCOPED_TRACE(width);
    const int height = width * 900 / 1440;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The narrow green band marks the picture's left edge. At width 640 it covers x below 17,
        // red runs up to 319 and blue fills the rest, so a repeated or shifted piece changes the
        // order of colours.
        const uint32_t c = x < width / 36 ? kGreen : x < width / 2 ? kRed : kBlue;
        pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = 0xFF000000u | c;
      }
    }
    PortalFrame p;
    p.url = "http://127.0.0.1/halves";
    p.image = gui::Image::from_pixels(width, height, std::move(pixels));
    p.page_width = 1440;
    p.page_height = 900;
    const float zoom = 1.75f;
    // The head is 56 × 1.75 = 98 pixels high. Adding it to the picture's height leaves a page area
    // of the picture's own size.
    const gui::Bounds node{{60, 40}, {static_cast<float>(width), static_cast<float>(height) + 56 * zoom}};
    const auto px = paint(portal_node(p), node, zoom, 2, {1700, 1200});
    std::string seen;
    // One row through the middle of the picture is enough, since its colours vary only with x.
    const int row = static_cast<int>(node.top() + 56 * zoom) + height / 2;
    for (int x = static_cast<int>(node.left()) + 2; x < static_cast<int>(node.right()) - 2; ++x) {
      const uint32_t c = px.at(x, row) & 0xFFFFFF;
      // Colours are compared exactly here. Blended pixels at a boundary become '?' and are skipped
      // below.
      const char k = c == kGreen ? 'g' : c == kRed ? 'r' : c == kBlue ? 'b' : '?';
      // Runs of one colour collapse to a single letter, so a picture painted twice would read
      // "grbgrb".
      if (k != '?' && (seen.empty() || seen.back() != k)) seen += k;
    }
    EXPECT_EQ(seen, "grb");
  }
}

TEST(PortalPaint, ANodeShorterThanThePageShowsItsTopOnlyAndATinyOneNone) {
  const auto short_px = paint(portal_node(with_picture()), {{20, 20}, {400, 160}}, 1, 2);
  // The node ends at y = 180, so the region has 100 rows of 396 pixels, 39600 in all. The bound of
  // 35100 leaves room for the rounded corners.
  EXPECT_GT(count(short_px, {22, 78, 418, 178}, is_page), 390 * 90);
  EXPECT_EQ(count(short_px, {0, 181, 800, 800}, is_page), 0) << "cut at the node's bottom";
  const auto tiny = paint(portal_node(with_picture()), {{20, 20}, {400, 50}}, 1, 2);
  EXPECT_EQ(count(tiny, {0, 0, 800, 800}, is_page), 0) << "no page area in a node lower than its head";
}

TEST(PortalPaint, WithoutAPictureTheMessageShowsAtFullDetailOnly) {
  PortalFrame p;
  p.message = "Opening http://127.0.0.1/block…";
  const auto palette = ui_tokens::Palette::dark();
  // The shift drops the palette value's lowest byte, leaving 24 bits to compare with a pixel
  // masked to 0xffffff.
  const uint32_t well = palette.terminal >> 8;
  // Lies in the page area, starting 12 pixels in from the node's left edge and 12 below the head,
  // which ends at y = 76.
  const Region message{32, 88, 400, 110};
  auto inked = [well](uint32_t c) { return (c & 0xffffff) != well; };
  const auto full = paint(portal_node(p), {{20, 20}, {400, 300}}, 1, 2);
  const auto sparse = paint(portal_node(p), {{20, 20}, {400, 300}}, 1, 1);
  // A low bound on differing pixels shows that some text was drawn without tying the test to a
  // font's exact shapes.
  EXPECT_GT(count(full, message, inked), 20);
  EXPECT_EQ(count(sparse, message, inked), 0);
  // The band is drawn in the raised colour at both levels.
  const uint32_t raised = palette.raised >> 8;
  // y = 64 falls in the head, which spans 20 to 76; y = 220 below is in the page area, well clear
  // of the message.
  EXPECT_EQ(sparse.at(300, 20 + 44) & 0xffffff, raised);
  EXPECT_EQ(sparse.at(300, 20 + 200) & 0xffffff, well);
}

TEST(PortalPaint, TheBandsSlotsAndAddressFollowTheTabCount) {
  struct Case {
    std::size_t tabs;
    std::size_t slots;
    float address;
  };
  // The address starts at 78 without slots. With slots it moves right by 4 and then 20 for each: 4
  // slots give 78 + 4 + 80 = 162, and 10 give 282. Twelve tabs get twelve slots and no "+".
  for (const Case& k : {Case{0, 0, 78}, Case{1, 0, 78}, Case{3, 4, 162}, Case{9, 10, 282}, Case{10, 10, 282},
                        Case{12, 12, 322}}) {
    EXPECT_EQ(portal_band::slots(k.tabs), k.slots) << k.tabs;
    EXPECT_EQ(portal_band::address_left(k.tabs), k.address) << k.tabs;
  }
  PortalFrame p;
  // The fields are filled one after another, so each step shows which one takes over: the
  // placeholder, then the url, then title and url together.
  p.placeholder = "http://a.test/";
  EXPECT_EQ(portal_band::address_text(p), "http://a.test/");
  p.url = "http://b.test/";
  EXPECT_EQ(portal_band::address_text(p), "http://b.test/");
  p.title = "B";
  EXPECT_EQ(portal_band::address_text(p), "B — http://b.test/");
}

TEST(PortalFrames, ThePortalPartSaysWhyThereIsNoPictureYet) {
  model::StoredNode stored;
  stored.kind = model::NodeKind::Portal;
  model::StoredNode addressed = stored;
  addressed.portal_url = "http://a.test/";
  auto image = gui::Image::from_pixels(1, 1, {0xff000000u});
  // This shot has an image, yet whether it is shown depends on the node: the cases pair it with a
  // node that has an address and one that has none.
  machines::portal_frames::Shot blank;
  blank.url = "about:blank";
  blank.image = image;
  machines::portal_frames::Shot failed;
  failed.error = "the page did not answer";
  machines::portal_frames::Shot shown;
  shown.url = "http://a.test/";
  shown.image = image;
  shown.width = 1280;
  shown.height = 800;
  shown.tabs = 2;
  shown.active_tab = 1;
  const PortalService up{PortalService::State::Connected, {}};

  struct Case {
    // `node` is a reference, so `stored` and `addressed` must outlive the table.
    const char* what;
    const model::StoredNode& node;
    std::optional<machines::portal_frames::Shot> shot;
    PortalService service;
    bool image;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"a blank page never given an address", stored, blank, up, false,
       "No page yet. Double-click the address bar above to open one, or let an agent wired here open it."},
      {"a blank page the node asked for", addressed, blank, up, true, std::nullopt},
      {"before the service is up", addressed, std::nullopt, {}, false, "Starting the portal service…"},
      {"a failed service", addressed, std::nullopt, {PortalService::State::Failed, "no service"}, false,
       "no service"},
      {"the page's own error", addressed, failed, up, false, "the page did not answer"},
      {"a page still opening", addressed, std::nullopt, up, false, "Opening http://a.test/…"},
      {"a picture", addressed, shown, up, true, std::nullopt},
  };
  for (const Case& k : cases) {
    const PortalFrame f = paint::portal_part(k.node, k.shot, k.service, true);
    EXPECT_EQ(static_cast<bool>(f.image), k.image) << k.what;
    EXPECT_EQ(f.message, k.message) << k.what;
    // The placeholder comes from the address stored in the node, not from the shot's url, and is
    // empty when the node has none.
    EXPECT_EQ(f.placeholder, k.node.portal_url.value_or("")) << k.what;
    EXPECT_TRUE(f.entered);
  }
  const PortalFrame f = paint::portal_part(addressed, shown, up, false);
  EXPECT_EQ(f.page_width, 1280u);
  EXPECT_EQ(f.tabs, 2u);
  EXPECT_EQ(f.active_tab, 1u);
}

TEST(PortalFrames, OnlyPortalsOnScreenAndLargeEnoughAreKeptCapturing) {
  // The width is zoom times node width, kept within 240 to 1600: 100 rises to 240, 2000 falls to
  // 1600, and 0.5 × 1001 = 500.5 becomes 500.
  EXPECT_EQ(paint::portal_capture_width(1, 100), 240u);
  EXPECT_EQ(paint::portal_capture_width(1, 2000), 1600u);
  EXPECT_EQ(paint::portal_capture_width(0.5f, 1001), 500u);
  const gui::Bounds area{{0, 40}, {1000, 700}};
  // The area spans x 0 to 1000 and y 40 to 740, so a node that starts at (900, 600) and sticks out
  // past the corner still counts as on screen.
  EXPECT_TRUE(paint::portal_wanted({{900, 600}, {400, 300}}, area, 1));
  EXPECT_FALSE(paint::portal_wanted({{900, 600}, {400, 300}}, area, 0.29f));
  // This node starts one unit past the area's right edge. The next one spans y from -300 to 0 and
  // so ends above the area's top at 40.
  EXPECT_FALSE(paint::portal_wanted({{1001, 600}, {400, 300}}, area, 1));
  EXPECT_FALSE(paint::portal_wanted({{0, -300}, {400, 300}}, area, 1));
}

}  // namespace
}  // namespace korvale_desktop::canvas::node_views
