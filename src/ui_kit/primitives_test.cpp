/*
 * Exercises the shells, the container-bound tab order, the click wiring and the tooltips by
 * rendering small views in test windows and reading back focus, click counts, bounds or pixels.
 * The views Sheet, Clicks, Gallery, Quiet and TipHost hold the scene; a test creates one in a
 * TestApp, opens a window on it and then sends keys, clicks or pointer moves. Nodes are looked up
 * by the ids given in render, so an id changed in a view must be changed in its tests too. State
 * is checked after the input has been delivered, and the golden images depend on the exact order
 * of focus and pointer steps.
 */
#include "ui_kit/primitives.h"

#include <gtest/gtest.h>

#include "platform/gui/testing/testing.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_role.h"
#include "ui_kit/tooltip.h"
#include "ui_tokens/radii.h"

namespace ui_kit::primitives {
namespace {

using gui::testing::TestApp;
using gui::testing::TestWindow;
using ui_tokens::ControlState;
using ui_tokens::ControlVariant;

// Focus_border stays unset. The Disabled state is not looked up either, so a shell built from this
// style with interactive false is drawn from the plain Rest colours.
ShellStyle style_for(const ui_tokens::Palette& p, ControlVariant v) {
  return {ui_tokens::control_colors(p, v, ControlState::Rest), ui_tokens::control_colors(p, v, ControlState::Hover),
          ui_tokens::control_colors(p, v, ControlState::Pressed), std::nullopt};
}

// A sheet of `count` shells inside a container that keeps focus, and one
// stop outside it.
struct Sheet {
  // Inside the initialisers, count and context name the parameters, not the members, so the move
  // empties the argument and not the field.
  Sheet(gui::Cx<Sheet>& cx, int count, std::string context)
      : container(cx.focus_handle()), count(count), context(std::move(context)) {}
  gui::Element render(gui::Window&, gui::Cx<Sheet>&) {
    auto p = ui_tokens::Palette::dark();
    gui::Block sheet;
    // The key context is what bindings are matched against, and the tracked handle must be the one
    // passed to tab_navigation, since that handle marks the limits for the focus moves.
    sheet.id("sheet").key_context(context).track_focus(container).column().gap(2);
    tab_navigation(sheet, container);
    for (int i = 0; i < count; ++i) {
      sheet.child(
          shell("item-" + std::to_string(i), color(p.accent), style_for(p, ControlVariant::Secondary), true).height(4));
    }
    // This stop follows the sheet in the window's order, so a tab that escaped the container would
    // land here and show up as "outside" in focused().
    return gui::block().id("root").column().size_full().child(sheet).child(
        shell("outside", color(p.accent), style_for(p, ControlVariant::Primary), true).height(10));
  }
  gui::FocusHandle container;
  int count;
  std::string context;
};

// Owns the app, the sheet view and its window for the focus tests. The two context names are
// separate arguments so that a test can bind the keys to a context the sheet does not use.
struct Fixture {
  explicit Fixture(int count, std::string bound = "TestSheet", std::string used = "TestSheet") {
    bind_keys(t.app(), bound);
    sheet = t.app().create<Sheet>(count, used);
    // The callback captures this and reads the sheet member, so the sheet has to be created first
    // and the fixture must stay at one address.
    w = std::make_unique<TestWindow>(
        t.open_window({200, 1400}, [this](gui::Window&, gui::App&) { return gui::AnyView(sheet); }));
  }
  // Turns the focused handle back into an id by comparing it with the handles of known nodes.
  // Returns an empty string when nothing has focus and "?" when the focused handle belongs to no
  // node looked up here.
  std::string focused() {
    auto f = w->window().focused();
    if (!f) return "";
    for (std::string id : {"outside", "sheet"}) {
      if (auto n = w->find("#" + id); n && n->focus == *f) return id;
    }
    // The bound matches the largest sheet in these tests, 300 items. With fewer items the lookups
    // past the end find nothing and are skipped.
    for (int i = 0; i < 300; ++i) {
      if (auto n = w->find("#item-" + std::to_string(i)); n && n->focus == *f) return n->id;
    }
    return "?";
  }
  // The id must exist in the window, because the result of find is dereferenced unchecked. Pending
  // work is run to the end so that the next key meets a settled focus.
  void focus(const std::string& id) {
    w->window().focus(gui::FocusHandle(w->find("#" + id)->focus));
    t.run_until_parked();
  }
  // Members are destroyed in reverse order: the window goes first, then the view handle, and the
  // app that both came from goes last.
  TestApp t;
  gui::Handle<Sheet> sheet;
  std::unique_ptr<TestWindow> w;
};

// Item-2 is the last of three, so plain window order would go on to "outside"; the expected wrap
// goes to item-0, and shift-tab takes the same step back. The last check also demands that focus
// moved by key counts as visible, which is what shows the ring.
TEST(TabNavigation, TabAndShiftTabWrapInsideTheContainer) {
  Fixture f(3);
  f.focus("item-2");
  f.w->key("tab");
  EXPECT_EQ(f.focused(), "item-0");
  f.w->key("shift-tab");
  EXPECT_EQ(f.focused(), "item-2");
  f.w->key("shift-tab");
  EXPECT_EQ(f.focused(), "item-1");
  f.w->key("tab");
  EXPECT_EQ(f.focused(), "item-2");
  EXPECT_TRUE(f.w->window().focus_visible());
}

// With no items the sheet itself holds the focus and "outside" is the nearest stop. Neither
// direction may jump to it.
TEST(TabNavigation, ContainerWithoutStopsKeepsFocusWhereItWas) {
  Fixture f(0);
  f.focus("sheet");
  f.w->key("tab");
  EXPECT_EQ(f.focused(), "sheet");
  f.w->key("shift-tab");
  EXPECT_EQ(f.focused(), "sheet");
}

// Pins the reach of the backward wrap: of 300 items the last is item-299, but the expected stop is
// item-255, the 256th when counted from one.
TEST(TabNavigation, ShiftTabFromTheFirstOfManyStopsOnThe256th) {
  Fixture f(300);
  f.focus("item-0");
  f.w->key("shift-tab");
  EXPECT_EQ(f.focused(), "item-255");
}

// The keys are bound for OtherSheet while the sheet declares TestSheet, so tab triggers no focus
// action and item-2 keeps the focus although tab_navigation is installed.
TEST(TabNavigation, UnboundContextLeavesFocusToTheWindow) {
  Fixture f(3, "OtherSheet", "TestSheet");
  f.focus("item-2");
  f.w->key("tab");
  EXPECT_EQ(f.focused(), "item-2");
}

// Counts clicks on one button. The handler is passed in both the enabled and the disabled case, so
// a count of zero comes from the disabled flag and not from a missing handler.
struct Clicks {
  Clicks(gui::Cx<Clicks>&, bool disabled) : disabled(disabled) {}
  gui::Element render(gui::Window&, gui::Cx<Clicks>& cx) {
    auto p = ui_tokens::Palette::dark();
    gui::Block b = shell("button", color(p.accent), style_for(p, ControlVariant::Primary), !disabled);
    b.size(40);
    clickable(b, disabled,
              std::make_shared<const gui::ClickHandler>(
                  cx.listener([](Clicks& c, const gui::ClickEvent&, gui::Window&, gui::Cx<Clicks>&) { ++c.count; })));
    return gui::block().id("root").size_full().child(b);
  }
  bool disabled;
  int count = 0;
};

// A new app and view per pass start the count at zero, so the enabled pass also proves that the
// simulated click reaches the button.
TEST(Clickable, DisabledControlIgnoresClicks) {
  for (bool disabled : {false, true}) {
    TestApp t;
    auto v = t.app().create<Clicks>(disabled);
    auto w = t.open_window({100, 100}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
    w.click("#button");
    EXPECT_EQ(v.read(t.app()).count, disabled ? 0 : 1);
  }
}

// No blur and no offset leave a hard band of equal width on all four sides, 2 pixels wide through
// the spread alone.
TEST(FocusRing, InsetIsOneSpreadShadow) {
  auto ring = focus_ring_inset(gui::rgb(0xa99cf5));
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_TRUE(ring[0].inset);
  EXPECT_EQ(ring[0].spread, 2);
  EXPECT_EQ(ring[0].blur, 0);
  EXPECT_EQ(ring[0].offset, (gui::Point{0, 0}));
}

// Shells and tooltips in both palettes, drawn through the software renderer.
struct Gallery {
  Gallery(gui::Cx<Gallery>&, bool dark) : dark(dark) {}
  gui::Element render(gui::Window&, gui::Cx<Gallery>& cx) {
    gui::App& app = cx.app();
    auto p = dark ? ui_tokens::Palette::dark() : ui_tokens::Palette::light();
    auto focus = color(p.accent);
    gui::Block row;
    row.row().gap(10).items_center();
    const std::pair<const char*, ControlVariant> variants[] = {{"primary", ControlVariant::Primary},
                                                               {"secondary", ControlVariant::Secondary},
                                                               {"ghost", ControlVariant::Ghost},
                                                               {"danger", ControlVariant::Danger}};
    for (auto& [name, v] : variants) {
      // The variant name serves as shell id, as hover group of the glyph and as caption, so the
      // tests can find a shell by the text it shows.
      gui::Block s = shell(name, focus, style_for(p, v), true);
      s.row().gap(6).items_center().px(10).height(28).radius(ui_tokens::radii().md);
      role_style(s, LABEL);
      s.child(glyph(icon::Icon::Plus, 0, name, color(style_for(p, v).rest.text), color(p.accent)));
      s.child(std::string(name));
      row.child(s);
    }
    gui::Block tip_row;
    tip_row.row().gap(10).items_start();
    tip_row.child(gui::view(tooltip::Tooltip::view("Close", std::nullopt, p, app)));
    tip_row.child(gui::view(tooltip::Tooltip::view("Save", std::string("Ctrl-S"), p, app)));
    return gui::block()
        .id("gallery")
        .size_full()
        .column()
        .gap(12)
        .padding(12)
        .background(color(p.base))
        .text_color(color(p.text))
        .child(row)
        .child(tip_row);
  }
  bool dark;
};

// Draws the gallery once and compares it with a stored image. One frame covers several looks: the
// pointer rests on "primary", keyboard focus is on "ghost", and the other two shells are at rest.
void golden_for(bool dark, const char* name) {
  TestApp t;
  // The glyphs are part of the compared image, so the icons are installed before the view is
  // created.
  icon::Assets::install(t.app());
  auto v = t.app().create<Gallery>(dark);
  auto w = t.open_window({460, 110}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
  w.key("tab");  // nothing bound: focus stays unset
  w.window().focus(gui::FocusHandle(w.find("#secondary")->focus));
  w.window().focus_next();  // by keyboard: the ring shows on "ghost"
  // The pointer moves after the focus steps and right before drawing, so the hover look is in the
  // frame.
  w.move(w.find("#primary")->bounds.center());
  auto px = w.render();
  auto result = gui::testing::match_golden(px, gui::testing::source_dir() / "src/ui_kit/testdata" / name);
  EXPECT_TRUE(result) << result.error();
}

TEST(Golden, ShellsAndTooltipsDark) { golden_for(true, "shells_dark.png"); }
TEST(Golden, ShellsAndTooltipsLight) { golden_for(false, "shells_light.png"); }

// Checks on which side of the edge the ring is drawn: outside for the "primary" fill, inside for
// "secondary". The first shell starts at the gallery's padding of 12, so its probes read columns
// 10 and 13.
TEST(Shell, FocusRingOutsideOnOpaqueFillInsideOnTranslucent) {
  TestApp t;
  auto v = t.app().create<Gallery>(true);
  auto w = t.open_window({460, 110}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
  auto p = ui_tokens::Palette::dark();
  auto accent = color(p.accent).to_rgba();
  // Splits a pixel into its red, green and blue bytes and accepts a difference of up to 15 per
  // channel.
  auto is_accent = [&](uint32_t px) {
    // The translucent fill and border lie over an inset ring: allow a tint.
    return std::abs(int((px >> 16) & 0xff) - accent.r) < 16 && std::abs(int((px >> 8) & 0xff) - accent.g) < 16 &&
           std::abs(int(px & 0xff) - accent.b) < 16;
  };
  for (const char* id : {"primary", "secondary"}) {
    auto node = *w.find(std::string("#") + id);
    // Focus set from code does not stand for keyboard use, so one step back and one forward
    // follow. They must cancel out, or the probes would read a shell that has no focus.
    w.window().focus(gui::FocusHandle(node.focus));
    w.window().focus_prev();
    w.window().focus_next();  // keyboard focus on it
    auto px = w.render();
    int y = static_cast<int>(node.bounds.center().y);
    // Probes in the middle of where each ring must be (two pixels wide).
    uint32_t outside = px.at(static_cast<int>(node.bounds.left()) - 2, y);
    uint32_t inside = px.at(static_cast<int>(node.bounds.left()) + 1, y);
    if (std::string(id) == "primary") {
      EXPECT_TRUE(is_accent(outside)) << std::hex << outside;
      EXPECT_FALSE(is_accent(inside)) << std::hex << inside;
    } else {
      EXPECT_FALSE(is_accent(outside)) << std::hex << outside;
      EXPECT_TRUE(is_accent(inside)) << std::hex << inside;
    }
  }
}

// One non-interactive shell in the top left corner on black. It uses the Primary style with its
// hover and pressed colours filled in, so a wrong reaction to the pointer would have colours to
// show.
struct Quiet {
  explicit Quiet(gui::Cx<Quiet>&) {}
  gui::Element render(gui::Window&, gui::Cx<Quiet>&) {
    auto p = ui_tokens::Palette::dark();
    return gui::block()
        .id("root")
        .size_full()
        .background(gui::rgb(0))
        .child(shell("still", color(p.accent), style_for(p, ControlVariant::Primary), false).size(40));
  }
};

// The button is held down, not clicked, while the second frame is drawn, since a release would end
// a pressed look before it could be seen. The frames must match pixel for pixel.
TEST(Shell, NonInteractiveKeepsTheRestLook) {
  TestApp t;
  auto v = t.app().create<Quiet>();
  auto w = t.open_window({100, 100}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
  auto before = w.render();
  EXPECT_FALSE(w.find("#still")->focusable);
  w.move({20, 20});
  w.mouse_down({20, 20});
  auto pressed = w.render();
  EXPECT_EQ(before.pixels, pressed.pixels);
  EXPECT_EQ(w.platform_window().cursor(), gui::CursorStyle::Arrow);
  auto rest = color(ui_tokens::Palette::dark().primary_fill).to_rgba();
  // Packs the expected fill as red, green, blue and masks off the top byte of the pixel. Point 20,
  // 20 is the middle of the 40 pixel shell.
  EXPECT_EQ(pressed.at(20, 20) & 0xffffff, (uint32_t{rest.r} << 16) | (uint32_t{rest.g} << 8) | rest.b);
}

// Shows one tooltip on mid grey, which differs clearly from the light box and its border. Aligning
// to the start keeps the box at its own size on the cross axis, so its bounds can be measured.
struct TipHost {
  TipHost(gui::Cx<TipHost>&, std::optional<std::string> detail, bool light) : detail(std::move(detail)), light(light) {}
  gui::Element render(gui::Window&, gui::Cx<TipHost>& cx) {
    auto p = light ? ui_tokens::Palette::light() : ui_tokens::Palette::dark();
    return gui::block()
        .id("root")
        .size_full()
        .items_start()
        .background(gui::rgb(0x808080))
        .child(gui::view(tooltip::Tooltip::view("Tip", detail, p, cx.app())));
  }
  std::optional<std::string> detail;
  bool light;
};

// The same label is measured with and without a detail text; the second box must be wider by more
// than 8 pixels, so an empty gap alone would not pass.
TEST(Tooltip, OneChildWithoutDetailAndTwoWithIt) {
  TestApp t;
  auto one = t.app().create<TipHost>(std::nullopt, false);
  auto w1 = t.open_window({200, 60}, [&](gui::Window&, gui::App&) { return gui::AnyView(one); });
  auto two = t.app().create<TipHost>(std::string("Ctrl-T"), false);
  auto w2 = t.open_window({200, 60}, [&](gui::Window&, gui::App&) { return gui::AnyView(two); });
  auto b1 = w1.find("#tooltip")->bounds, b2 = w2.find("#tooltip")->bounds;
  // Padding 8 + text + padding 8: no gap without the detail.
  EXPECT_GT(b2.size.width, b1.size.width + 8);
  // Measures the label on its own with the font, weight and size expected of the tooltip. The run
  // length of 3 covers the bytes of "Tip".
  auto font = t.app().text_system().resolve({"DejaVu Sans", 500, false});
  gui::FontRun run{3, font};
  float text_w = t.app().text_system().shape_line("Tip", 12, std::span(&run, 1))->width;
  // The 16 is the padding of both sides and the 2 the left and right border. The height works out
  // as 12 * 1.4 = 16.8, rounded to 17, plus 8 and 2, so 27.
  EXPECT_NEAR(b1.size.width, std::ceil(text_w) + 16 + 2, 1.0);
  EXPECT_EQ(b1.size.height, std::round(12 * 1.4f) + 8 + 2);
}

TEST(Tooltip, LightPaletteIsWhiteWithAFaintBorder) {
  TestApp t;
  auto v = t.app().create<TipHost>(std::nullopt, true);
  auto w = t.open_window({200, 60}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
  auto px = w.render();
  auto b = w.find("#tooltip")->bounds;
  // Three pixels in from the bottom left corner lies within the padding, clear of both border and
  // text, so it must be the bare fill.
  EXPECT_EQ(px.at(static_cast<int>(b.left()) + 3, static_cast<int>(b.bottom()) - 3) & 0xffffff, 0xffffffu);
  // Black at 0x14 over the white fill (the fill runs under the border):
  // darker than white, far lighter than the grey backdrop.
  uint32_t edge = px.at(static_cast<int>(b.center().x), static_cast<int>(b.top()));
  // Alpha 0x14 is 20 of 255, so black over white gives about 235, or 0xeb, which lies between the
  // two limits.
  EXPECT_LT(static_cast<int>(edge & 0xff), 0xfb);
  EXPECT_GT(static_cast<int>(edge & 0xff), 0xe0);
}

// The radii are published once per process, so the override runs in a
// fresh process of its own, whatever ran before it in this one.
TEST(Tooltip, SquareCornersWhenTheSmallRadiusIsZero) {
  // This style runs the test binary again for the child instead of continuing from a copy of the
  // current process, where the radii may already be published.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 2 means the radii could not be published, 1 that the corner shows the backdrop, 0
  // that it is filled. A border pixel over white is near 0xeb and the backdrop is 0x80, so 0xc0
  // separates them.
  EXPECT_EXIT(
      {
        ui_tokens::Radii r;
        r.sm = 0;
        if (!ui_tokens::publish_radii(r)) {
          std::fprintf(stderr, "the radii were already published\n");
          std::exit(2);
        }
        TestApp t;
        auto v = t.app().create<TipHost>(std::nullopt, true);
        auto w = t.open_window({200, 60}, [&](gui::Window&, gui::App&) { return gui::AnyView(v); });
        auto px = w.render();
        auto b = w.find("#tooltip")->bounds;
        // The corner pixel belongs to the box, not the grey backdrop a
        // rounded corner would leave there.
        int corner = static_cast<int>(px.at(static_cast<int>(b.left()), static_cast<int>(b.top())) & 0xff);
        std::fprintf(stderr, "corner blue %d\n", corner);
        std::exit(corner > 0xc0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ui_kit::primitives
