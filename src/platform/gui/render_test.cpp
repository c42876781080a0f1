/*
 * Draws small scenes offscreen and reads single pixels back to check the rasteriser, then sends a
 * picture through a PNG file to check the decoder. A drawing test opens a window showing a view,
 * and gets a PixelBuffer either from the window's own render or by handing its scene to a
 * SoftwareTarget. For the latter, run_until_parked comes first, so that the scene reflects the
 * view's current fields. Drawn pixels are 0xAARRGGBB, and whole-colour comparisons of them mask
 * alpha away.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/gui/rasterizer.h"
#include "platform/gui/testing/testing.h"

namespace gui {
namespace {

// The stroke is currentColor and there is no fill, so whatever colour shows in the icon must come
// from the element's text colour.
const char kDiamond[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)"
    R"(<path d="M8 2 L14 8 L8 14 L2 8 Z" fill="none" stroke="currentColor" stroke-width="1.5"/></svg>)";

// The minus one leaves out the literal's terminating NUL. The span borrows from a static array, so
// it stays valid.
std::span<const std::byte> diamond() { return std::as_bytes(std::span(kDiamond, sizeof kDiamond - 1)); }

struct Primitives {
  // A checkerboard of two opaque colours, built once here so that repeated renders share one
  // image.
  explicit Primitives(Cx<Primitives>&) {
    std::vector<uint32_t> px(8 * 8);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) px[y * 8 + x] = ((x + y) % 2) ? 0xff2060ffu : 0xffffd040u;
    }
    picture = Image::from_pixels(8, 8, std::move(px));
  }
  Element render(Window&, Cx<Primitives>&) {
    return block()
        .id("root")
        .size_full()
        .background(rgb(0x141418))
        .padding(12)
        .gap(12)
        .row()
        .items_start()
        .text_color(rgb(0xfafafa))
        .child(block()
                   .id("fade")
                   .size(48)
                   .radius(10)
                   .background(Background::gradient(90, rgb(0xff0000), rgb(0x0000ff)))
                   .border(2, rgb(0xffffff)))
        .child(block()
                   .id("glow")
                   .size(40)
                   .radius(6)
                   .background(rgb(0x1a1a1f))
                   .shadow({BoxShadow{rgb(0xa99cf5), {}, 0, 2, false}, BoxShadow{black(0.6f), {0, 4}, 8, 0, false}}))
        .child(
            block().id("text").column().text_size(13).child("Shaped text").child(label("muted").color(rgb(0xa6a6b2))))
        .child(block().id("icon").size(16).svg_bytes(diamond()).text_color(rgb(0x22d3ee)))
        .child(img(picture).id("picture").size(24).radius(12))
        .child(block().id("curve").size(40).on_paint([](Bounds b, Window& w, App&) {
          PathBuilder p;
          p.move_to({b.left(), b.bottom()})
              .cubic_to({b.left(), b.top()}, {b.right(), b.bottom()}, {b.right(), b.top()});
          w.paint_path({p.take(), 2, rgb(0x60a5fa)});
        }));
  }
  std::shared_ptr<const Image> picture;
};

TEST(Render, PrimitivesMatchTheirGoldenAndTexturedTintedGeometryDraws) {
  testing::TestApp t;
  auto view = t.app().create<Primitives>();
  auto w = t.open_window({400, 72}, [&](Window&, App&) { return AnyView(view); });
  PixelBuffer px = w.render();

  auto rgb_at = [&](Point p) { return px.at(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xffffff; };
  // Vertex colours: the fade goes from red on the left to blue on the right.
  auto fade = *w.find("#fade");
  // Six pixels in clears the 2 pixel border, and mid-height clears the rounded corners. On a fade
  // 48 wide that is an eighth of the way: a plain linear blend has red near 223 (0xdf) and blue
  // near 32 (0x20), well inside the limits below.
  uint32_t left = rgb_at({fade.bounds.left() + 6, fade.bounds.center().y});
  uint32_t right = rgb_at({fade.bounds.right() - 6, fade.bounds.center().y});
  EXPECT_GT((left >> 16) & 0xff, 0xb0u);
  EXPECT_LT(left & 0xff, 0x50u);
  EXPECT_GT(right & 0xff, 0xb0u);
  EXPECT_LT((right >> 16) & 0xff, 0x50u);
  // Textured and tinted: the icon's stroke takes the text colour (cyan).
  auto icon = *w.find("#icon");
  bool cyan = false;
  for (int y = static_cast<int>(icon.bounds.top()); y < icon.bounds.bottom(); ++y) {
    for (int x = static_cast<int>(icon.bounds.left()); x < icon.bounds.right(); ++x) {
      uint32_t c = px.at(x, y);
      // The tint 0x22d3ee passes all three limits, while the background 0x141418 fails on green
      // and blue. One pixel is enough, because anti-aliasing blends the edges of the thin slanted
      // stroke.
      if (((c >> 16) & 0xff) < 0x60 && ((c >> 8) & 0xff) > 0xa0 && (c & 0xff) > 0xb0) cyan = true;
    }
  }
  EXPECT_TRUE(cyan);
  // Glyphs come from the atlas texture tinted with the text colour.
  auto text = *w.find("#text");
  int bright = 0;
  for (int y = static_cast<int>(text.bounds.top()); y < text.bounds.top() + 18; ++y) {
    for (int x = static_cast<int>(text.bounds.left()); x < text.bounds.right(); ++x) {
      // The main text has blue 0xfa and the muted label 0xb2, so only the brighter line can pass
      // 0xe0. Blended glyph edges can fall short too, hence the low count asked for.
      if ((px.at(x, y) & 0xff) > 0xe0) ++bright;
    }
  }
  EXPECT_GT(bright, 20);
  // The picture is textured too, clipped to a circle: the corner is background.
  auto pic = *w.find("#picture");
  // With radius 12 on a 24 pixel picture, the centre of this pixel lies about 14.8 from the
  // middle, outside the circle.
  EXPECT_EQ(rgb_at({pic.bounds.left() + 1, pic.bounds.top() + 1}), 0x141418u);
  // Each of the 8 by 8 source pixels covers 3 by 3 here, so the middle must be exactly one of the
  // two colours; a blend of neighbours fails.
  uint32_t mid = rgb_at(pic.bounds.center());
  EXPECT_TRUE(mid == 0x2060ffu || mid == 0xffd040u) << std::hex << mid;

  // The probes above tell which feature broke; the golden also covers what they leave out, such as
  // the shadows and the curve.
  auto golden = testing::match_golden(px, testing::source_dir() / "src/platform/gui/testdata/primitives.png");
  EXPECT_TRUE(golden) << golden.error();
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// Boxes whose colours change between frames drawn by one target, which
// keeps its corner and shadow pictures: every frame shows the colours of
// its own scene.
struct Recoloured {
  explicit Recoloured(Cx<Recoloured>&) {}
  uint32_t root = 0x101010, fill = 0xff0000, edge = 0x00ff00, glow = 0xff0000, accent = 0xffff00;
  Element render(Window&, Cx<Recoloured>&) {
    return block()
        .id("root")
        .size_full()
        .background(rgb(root))
        .child(block()
                   .absolute()
                   .left(40)
                   .top(30)
                   .width(80)
                   .height(60)
                   .radius(12)
                   .border(2, rgb(edge))
                   .background(rgb(fill))
                   .shadow({BoxShadow{rgb(glow), {}, 6, 0, false}}))
        .child(block()
                   .absolute()
                   .left(140)
                   .top(30)
                   .width(40)
                   .height(30)
                   .radii({8, 8, 0, 0})
                   .border_widths({3, 0, 0, 0})
                   .border_color(rgb(accent))
                   .background(rgb(fill)));
  }
};

TEST(Render, ColoursChangedBetweenFramesShowInTheNextFrame) {
  testing::TestApp t;
  auto view = t.app().create<Recoloured>();
  auto w = t.open_window({200, 120}, [&](Window&, App&) { return AnyView(view); });
  // One target serves both passes, so whatever it cached in the first is still there when the
  // second is drawn.
  SoftwareTarget target(200, 120);
  auto frame = [&] {
    t.run_until_parked();
    target.draw(w.window().scene(), t.app().text_system());
    return target.pixels();
  };
  auto rgb_at = [](const PixelBuffer& px, int x, int y) { return px.at(x, y) & 0xffffff; };
  struct Probe {
    const char* what;
    int x, y;
    // A pointer to member, so that one table gives the expected colour for either pass.
    uint32_t Recoloured::*colour;
  };
  // The first box starts at (40, 30), with outer radius 12 and inner radius 10 around (52, 42).
  // Pixel (46, 36) is about 7.8 from that centre, so fill; (44, 34) is about 10.6 from it, so
  // border.
  const Probe probes[] = {
      {"background", 5, 5, &Recoloured::root},
      {"fill in a corner", 46, 36, &Recoloured::fill},
      {"border on a side", 40, 60, &Recoloured::edge},
      {"border on a corner's arc", 44, 34, &Recoloured::edge},
      {"accent on the top side", 160, 31, &Recoloured::accent},
      {"fill under the accent", 160, 45, &Recoloured::fill},
  };
  std::vector<uint32_t> glows;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      t.app().update(view, [](Recoloured& r, auto& cx) {
        r.root = 0x202840;
        r.fill = 0x0000ff;
        r.edge = 0xff00ff;
        r.glow = 0x0000ff;
        r.accent = 0x00ffff;
        cx.notify();
      });
    }
    const PixelBuffer px = frame();
    const Recoloured now = t.app().update(view, [](Recoloured& r, auto&) { return r; });
    for (const Probe& p : probes) {
      EXPECT_EQ(rgb_at(px, p.x, p.y), now.*p.colour) << p.what << " in frame " << pass;
    }
    // The blur mixes this colour with the background, so no exact value is expected, only which
    // channel leads.
    glows.push_back(rgb_at(px, 37, 60));  // the shadow just left of the box
  }
  // The red shadow turned blue.
  EXPECT_GT((glows[0] >> 16) & 0xff, (glows[0] & 0xff) + 20) << std::hex << glows[0];
  EXPECT_GT(glows[1] & 0xff, ((glows[1] >> 16) & 0xff) + 20) << std::hex << glows[1];
}

// A wide picture (a portal's page at 175 % and more) painted into a wider
// rectangle, square or with rounded corners, under a content mask.
struct WidePicture {
  explicit WidePicture(Cx<WidePicture>&) {}
  Element render(Window&, Cx<WidePicture>&) {
    return block().size_full().background(rgb(0x000000)).child(block().size_full().on_paint([this](Bounds, Window& w, App&) {
      w.with_content_mask(ContentMask{{{10, 10}, {size.width, size.height}}, {}}, [&] {
        w.paint_image(picture, {{10, 10}, size}, corners);
      });
    }));
  }
  std::shared_ptr<const Image> picture;
  Size size;
  Corners corners;
};

constexpr uint32_t kBand = 0x14c814, kLeft = 0xdc1414, kRight = 0x1414dc;

std::shared_ptr<const Image> halves(int width, int height) {
  std::vector<uint32_t> px(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // At width 640 the band is 17 pixels (640 / 36), then the left colour runs to 320 and the
      // right colour to the end.
      px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          0xff000000u | (x < width / 36 ? kBand : x < width / 2 ? kLeft : kRight);
    }
  }
  return Image::from_pixels(width, height, std::move(px));
}

// Painted once whatever its width: its band at the left edge, then its two
// halves, and nothing repeated; the same with rounded corners.
TEST(Render, AWidePictureIsPaintedOnceSquareOrRounded) {
  for (const int width : {640, 1024, 1225, 1300, 1600, 2048}) {
    for (const float radius : {0.0f, 13.0f}) {
      SCOPED_TRACE(::testing::Message() << width << " wide, corners " << radius);
      const int height = width * 900 / 1440;
      testing::TestApp t;
      auto view = t.app().create<WidePicture>();
      t.app().update(view, [&](WidePicture& v, auto&) {
        v.picture = halves(width, height);
        // One percent larger than the picture, so drawing has to scale it: 640 becomes 646.4.
        v.size = {static_cast<float>(width) * 1.01f, static_cast<float>(height) * 1.01f};
        v.corners = {0, 0, radius, radius};
      });
      const int canvas_w = width + 60, canvas_h = height + 60;
      auto w = t.open_window({static_cast<float>(canvas_w), static_cast<float>(canvas_h)},
                             [&](Window&, App&) { return AnyView(view); });
      SoftwareTarget target(canvas_w, canvas_h);
      t.run_until_parked();
      target.draw(w.window().scene(), t.app().text_system());
      const PixelBuffer px = target.pixels();
      std::string seen;
      // Half-way down, clear of the rounded corners.
      const int row = 10 + height / 2;
      for (int x = 12; x < 10 + width - 2; ++x) {
        const uint32_t c = px.at(x, row) & 0xffffff;
        const char k = c == kBand ? 'g' : c == kLeft ? 'r' : c == kRight ? 'b' : '?';
        // Runs collapse to one letter and blended seam pixels are skipped, so one copy reads grb
        // and a repeat would append more letters.
        if (k != '?' && (seen.empty() || seen.back() != k)) seen += k;
      }
      EXPECT_EQ(seen, "grb");
    }
  }
}

TEST(DecodeImage, ReadsWhatItWroteAndRefusesJunk) {
  PixelBuffer src{3, 2, {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0x80ffffffu, 0x00000000u, 0xff123456u}};
  // The process id keeps test runs at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("decode_" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(save_png(src, path));
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  auto img = decode_image(bytes);
  ASSERT_TRUE(img) << img.error().text();
  EXPECT_EQ((*img)->width, 3);
  // Frames are packed row by row: index 2 ends the first row and index 5 (1 * 3 + 2) the second.
  EXPECT_EQ((*img)->frames[0][2], 0xff0000ffu);
  EXPECT_EQ((*img)->frames[0][5], 0xff123456u);

  // Begins with a PNG's first four bytes and then goes wrong, so recognising the start is not
  // enough.
  std::vector<unsigned char> junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_image(junk));
  const auto empty = decode_image({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), Error::Kind::NoImageData);
  bytes.resize(bytes.size() / 2);  // cut short
  EXPECT_FALSE(decode_image(bytes));
}

}  // namespace
}  // namespace gui
