/*
 * Checks icon lookup, colour conversion and text roles without drawing, then draws the icon set in
 * a headless window and compares it with a golden image. The two registration tests share the
 * process-wide BUNDLED flag, which never returns to false. The failing registration must therefore
 * run before the successful one, and their order here gives that in a default gtest run.
 */
#include <gtest/gtest.h>

#include "platform/gui/testing/testing.h"
#include "ui_kit/color.h"
#include "ui_kit/fonts.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_role.h"

namespace ui_kit {
namespace {

TEST(Assets, ListsAndLoadsIcons) {
  auto all = icon::Assets::list("icons/");
  ASSERT_EQ(all.size(), 65u);
  EXPECT_EQ(all.front(), "icons/check.svg");
  EXPECT_EQ(all[4], "icons/chevron-up.svg");
  EXPECT_EQ(all.back(), "icons/minimap-off.svg");
  // The listing must follow the order of the Icon enumerators, because an index is cast straight
  // to an icon here and in the drawing test below.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], icon::path(static_cast<icon::Icon>(i)));
  EXPECT_EQ(icon::path(icon::Icon::PullRequest), "icons/pull-request.svg");
  // The argument is a plain string prefix, not a directory, so "icons/chevron" picks four files.
  // Matching is case-sensitive, as the "icons/Check" case shows.
  EXPECT_EQ(icon::Assets::list("icons/chevron"),
            (std::vector<std::string_view>{"icons/chevron-up.svg", "icons/chevron-down.svg", "icons/chevron-left.svg",
                                           "icons/chevron-right.svg"}));
  EXPECT_TRUE(icon::Assets::list("icons/Check").empty());
  auto check = icon::Assets::load("icons/check.svg");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->size(), 209u);
  EXPECT_EQ(check->data(), icon::bytes(icon::Icon::Check).data());  // borrowed, not copied
  EXPECT_FALSE(icon::Assets::load("icons/check"));
}

TEST(Assets, EveryIconIsAStrokeDrawingInTheCurrentColour) {
  for (size_t i = 0; i < icon::kIconCount; ++i) {
    auto svg = icon::icon_data()[i].svg;
    // The size bounds fit the present drawings; a simpler or more detailed icon may need them
    // moved.
    EXPECT_GE(svg.size(), 185u) << icon::icon_data()[i].path;
    EXPECT_LE(svg.size(), 393u) << icon::icon_data()[i].path;
    EXPECT_NE(svg.find("viewBox=\"0 0 16 16\""), std::string_view::npos);
    EXPECT_NE(svg.find("stroke=\"currentColor\" stroke-width=\"1.5\""), std::string_view::npos);
    EXPECT_NE(svg.find("stroke-linecap=\"round\" stroke-linejoin=\"round\""), std::string_view::npos);
  }
}

TEST(Color, ConvertsTokenColours) {
  gui::Hsla red = color(0xff0000ff);
  EXPECT_EQ(red, (gui::Hsla{0, 1, 0.5f, 1}));
  EXPECT_EQ(color(0), (gui::Hsla{0, 0, 0, 0}));
  gui::Hsla blue = color(0x0000ff80);
  EXPECT_NEAR(blue.h, 2.f / 3, 1e-6);
  EXPECT_NEAR(blue.a, 128.f / 255, 1e-6);
  // Worked through: (green - blue) / range is (0 - 1) / 1 = -1, which moves up by 6 to 5, and 5 /
  // 6 is the hue.
  gui::Hsla magenta = color(0xff00ffff);  // red is tested first: negative remainder moves up
  EXPECT_NEAR(magenta.h, 5.f / 6, 1e-6);
  // An opacity of 1.4 must come out as alpha 1. The first argument becomes the vertical offset and
  // the second the blur.
  auto s = shadow(1, 2, 1.4f);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].color.a, 1);
  EXPECT_EQ(s[0].offset, (gui::Point{0, 1}));
  EXPECT_EQ(s[0].blur, 2);
}

TEST(TextRoles, WeightsOutsideTheRolesAreRegular) {
  gui::Block b;
  role_style(b, TextRole{14, 1.2f, 700, Family::Sans});
  EXPECT_EQ(b.text_style().weight, 400);
  // The same block is styled again, so the role must overwrite the 400 and the size 14 left by the
  // call before.
  role_style(b, LABEL);
  EXPECT_EQ(b.text_style().weight, 500);
  EXPECT_EQ(b.text_style().size, 12);
  EXPECT_FLOAT_EQ(*b.text_style().line_height, 1.4f);
}

TEST(TextRoles, FailedRegistrationStylesWithDejaVu) {
  gui::testing::TestApp t;
  // Sixty-four bytes of value 1 are no font, so the text system has to refuse them.
  std::vector<std::byte> junk(64, std::byte{1});
  std::vector<std::span<const std::byte>> fonts(6, std::span<const std::byte>(junk));
  register_font_data(t.app(), fonts);
  EXPECT_FALSE(BUNDLED.load());
  gui::Block mono, title;
  role_style(mono, MONO);
  role_style(title, TITLE);
  EXPECT_EQ(mono.text_style().family, "DejaVu Sans Mono");
  EXPECT_EQ(title.text_style().family, "DejaVu Sans");
}

TEST(TextRoles, SuccessfulRegistrationNamesTheBundledFamilies) {
  gui::testing::TestApp t;
  auto fonts = bundled_fonts();
  // The first span stands for all six, which are empty together in a build without the files.
  if (fonts[0].empty()) GTEST_SKIP() << "built without KORVALE_FONT_DIR";
  register_fonts(t.app());
  ASSERT_TRUE(BUNDLED.load());
  EXPECT_EQ(family_name(Family::Mono), "IBM Plex Mono");
  EXPECT_EQ(family_name(Family::Display), "Archivo");
}

}  // namespace
}  // namespace ui_kit

namespace ui_kit {
namespace {

struct IconSheet {
  explicit IconSheet(gui::Cx<IconSheet>&) {}
  gui::Element render(gui::Window&, gui::Cx<IconSheet>&) {
    gui::Block grid;
    grid.id("icons").size_full().row().flex_wrap().gap(8).padding(8).background(gui::rgb(0x141418));
    for (size_t i = 0; i < icon::kIconCount; ++i) {
      grid.child(icon::icon(static_cast<icon::Icon>(i), 2, gui::rgb(0xfafafa)));
    }
    return grid;
  }
};

TEST(Icons, EveryIconDrawsSomething) {
  gui::testing::TestApp t;
  icon::Assets::install(t.app());
  auto v = t.app().create<IconSheet>();
  // The width less padding is 320. Ten 24 px cells and nine 8 px gaps take 312, and an eleventh
  // cell would need 344, so rows wrap at ten. The 65 icons make seven rows, 232 px high with
  // padding, which fits in 240.
  auto w = t.open_window({336, 240}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
  auto px = w.render();
  // Each 24 px cell holds light strokes.
  for (size_t i = 0; i < icon::kIconCount; ++i) {
    // Must match the wrapping above. Icon 23 is column 3, row 2, so its cell starts at x 104, y
    // 72.
    int col = static_cast<int>(i % 10), row = static_cast<int>(i / 10);
    int lit = 0;
    for (int y = 8 + row * 32; y < 8 + row * 32 + 24; ++y) {
      // Background channels are 0x14 or 0x18 and the icon colour is 0xfa, so 0x80 parts the two
      // and also counts edge pixels that are more than about half covered.
      for (int x = 8 + col * 32; x < 8 + col * 32 + 24; ++x) lit += (px.at(x, y) & 0xff) > 0x80;
    }
    EXPECT_GT(lit, 6) << icon::path(static_cast<icon::Icon>(i));
  }
  auto golden = gui::testing::match_golden(px, gui::testing::source_dir() / "src/ui_kit/testdata/icons.png");
  EXPECT_TRUE(golden) << golden.error();
}

}  // namespace
}  // namespace ui_kit
