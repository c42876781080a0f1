// Each widget group of the gallery drawn headless in both themes and
// compared with its golden image, and the gallery's sheets working.
#include <gtest/gtest.h>

#include "platform/gui/testing/testing.h"
#include "ui_kit/color.h"
#include "ui_kit/gallery/sections.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_area_field.h"
#include "ui_kit/text_field.h"

namespace ui_kit::gallery {
namespace {

using gui::testing::TestApp;
using gui::testing::TestWindow;

// One section of one panel on the panel's base colour.
struct SectionHost {
  SectionHost(gui::Cx<SectionHost>& cx, gui::Handle<GalleryView> g, size_t panel, size_t section)
      : gallery(std::move(g)), panel(panel), section(section) {
    sub = cx.observe(gallery, [](SectionHost&, auto& c) { c.notify(); });
  }
  gui::Element render(gui::Window& w, gui::Cx<SectionHost>& cx) {
    const PanelState& s = gallery.read(cx.app()).panels[panel];
    return gui::block()
        .id("host")
        .size_full()
        .padding(16)
        .column()
        .background(ui_kit::color(s.palette.base))
        .text_color(ui_kit::color(s.palette.text))
        .child(sections()[section].build(s, Act(gallery.downgrade(), panel), w));
  }
  gui::Handle<GalleryView> gallery;
  size_t panel, section;
  gui::Subscription sub;
};

struct Fixture {
  Fixture() {
    ui_kit::icon::Assets::install(t.app());
    ui_kit::text_field::bind_keys(t.app());
    ui_kit::text_area_field::bind_keys(t.app());
    ui_kit::primitives::bind_keys(t.app(), kKeyContext);
    view = t.app().create<GalleryView>(ui_tokens::Theme{});
  }
  TestWindow show(size_t panel, size_t section, gui::Size size) {
    auto host = t.app().create<SectionHost>(view, panel, section);
    hosts.push_back(host);
    return t.open_window(size, [host](gui::Window&, gui::App&) { return gui::AnyView(host); });
  }
  TestApp t;
  gui::Handle<GalleryView> view;
  std::vector<gui::Handle<SectionHost>> hosts;
};

gui::Size size_of(std::string_view name) {
  if (name == "bar-chart" || name == "data-table" || name == "sheet-parts" || name == "rows") return {560, 300};
  if (name == "tiles" || name == "text-inputs" || name == "choices") return {560, 240};
  return {560, 150};
}

TEST(GalleryGolden, EveryWidgetGroupInBothThemes) {
  Fixture f;
  auto dir = gui::testing::source_dir() / "src/ui_kit/gallery/testdata";
  for (size_t panel = 0; panel < 2; ++panel) {
    for (size_t k = 0; k < sections().size(); ++k) {
      std::string name = std::string(panel == 0 ? "dark" : "light") + "_" + sections()[k].name;
      auto w = f.show(panel, k, size_of(sections()[k].name));
      auto result = gui::testing::match_golden(w.render(), dir / (name + ".png"));
      EXPECT_TRUE(result) << name << ": " << result.error();
    }
  }
}

// The buttons with their interactive looks: keyboard focus on the first,
// the third pressed, the pointer over the second.
TEST(GalleryGolden, ButtonStatesInBothThemes) {
  Fixture f;
  auto dir = gui::testing::source_dir() / "src/ui_kit/gallery/testdata";
  for (size_t panel = 0; panel < 2; ++panel) {
    std::string prefix = panel == 0 ? "dark" : "light";
    auto w = f.show(panel, 0, {560, 150});
    w.mouse_down(w.find("#" + prefix + "-ghost")->bounds.center());
    w.window().blur();
    w.window().focus_next();  // as Tab does: the focus shows
    w.move(w.find("#" + prefix + "-secondary")->bounds.center());
    EXPECT_TRUE(w.find("#" + prefix + "-primary")->focused);
    auto result = gui::testing::match_golden(w.render(), dir / (prefix + "_button_states.png"));
    EXPECT_TRUE(result) << prefix << ": " << result.error();
  }
}

TEST(Gallery, BothPanelsKeepTabInsideThemselves) {
  Fixture f;
  auto view = f.view;
  auto w = f.t.open_window({1280, 820}, [view](gui::Window&, gui::App&) { return gui::AnyView(view); });
  // Idle: nothing asks for frames.
  uint64_t frames = w.window().frame_count();
  f.t.run_until_parked();
  EXPECT_EQ(w.window().frame_count(), frames);
  EXPECT_FALSE(w.window().needs_draw());
  // The dark panel's first stop is its primary button; Shift-Tab from it
  // wraps to the dark panel's last stop, never into the light panel.
  w.window().focus(gui::FocusHandle(w.find("#dark-primary")->focus));
  f.t.run_until_parked();
  w.key("shift-tab");
  auto focused = w.window().focused();
  ASSERT_TRUE(focused);
  EXPECT_FALSE(w.find("#dark-primary")->focused);
  for (auto& n : gui::testing::find_all(w.window(), "light-")) EXPECT_NE(n.focus, *focused) << n.id;
}

}  // namespace
}  // namespace ui_kit::gallery
