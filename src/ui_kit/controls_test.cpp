// Buttons, chips, choices, segmented controls and rows: their looks in
// every state, read from the element dump, and their clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/gui/testing/testing.h"
#include "ui_kit/button.h"
#include "ui_kit/chip.h"
#include "ui_kit/choice.h"
#include "ui_kit/color.h"
#include "ui_kit/icon.h"
#include "ui_kit/row.h"
#include "ui_kit/segmented.h"

namespace ui_kit {
namespace {

using gui::testing::NodeInfo;
using gui::testing::TestApp;
using gui::testing::TestWindow;
using ui_tokens::ControlState;
using ui_tokens::ControlVariant;
namespace button = primitives::button;

// A view that shows whatever the test builds, rebuilt every frame.
struct Host {
  // The build function is kept and called again on each render, so a test can change a variable it
  // captured by reference and see the effect after a refresh.
  Host(gui::Cx<Host>&, std::function<gui::Element(gui::Window&)> build) : build(std::move(build)) {}
  gui::Element render(gui::Window& w, gui::Cx<Host>&) {
    // Aligning to the start keeps a control from being stretched along the cross axis, which the
    // size checks depend on.
    return gui::block().id("root").size_full().items_start().padding(8).gap(8).child(build(w));
  }
  std::function<gui::Element(gui::Window&)> build;
};

// Runs one host view in one test window. Members are destroyed in reverse order, so the window and
// the view handle go before the app; keep t declared first. Variables that the build function
// captures by reference must be declared before the Fixture, so that they outlive it.
struct Fixture {
  explicit Fixture(std::function<gui::Element(gui::Window&)> build, gui::Size size = {400, 120}) {
    // Icons are installed before the window opens, since the first frame may already draw one.
    icon::Assets::install(t.app());
    host = t.app().create<Host>(std::move(build));
    w = std::make_unique<TestWindow>(
        t.open_window(size, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  }
  // A missing id records a failure and yields an empty NodeInfo, so the test runs on instead of
  // stopping. The result is a copy: call again after a hover, click or refresh to see the new
  // state.
  NodeInfo node(const std::string& id) {
    auto n = w->find("#" + id);
    EXPECT_TRUE(n) << id;
    return n.value_or(NodeInfo{});
  }
  TestApp t;
  gui::Handle<Host> host;
  std::unique_ptr<TestWindow> w;
};

// Expected colours pass through the same color() conversion as the controls, and are compared as
// hex text rather than as floats.
std::string hx(ui_tokens::Color c) { return gui::testing::hex(color(c)); }
// An absent colour becomes "none", the same word fill() uses, so a missing fill matches a missing
// expectation.
std::string hx(std::optional<ui_tokens::Color> c) { return c ? hx(*c) : "none"; }
std::string fill(const NodeInfo& n) { return n.fill ? gui::testing::hex(*n.fill) : "none"; }
std::string text(const NodeInfo& n) { return gui::testing::hex(n.text); }

enum class Pointer {
  Rest,
  Hover,
  Pressed
};

// Puts the pointer over the element, or presses it there.
void point(Fixture& f, const std::string& id, Pointer p) {
  // Rest does nothing, so it describes the element properly only while no earlier step has moved
  // the pointer onto it.
  if (p == Pointer::Rest) return;
  auto c = f.node(id).bounds.center();
  f.w->move(c);
  // Only presses; the caller has to send mouse_up to complete a click.
  if (p == Pointer::Pressed) f.w->mouse_down(c);
}

const ui_tokens::Palette kDark = ui_tokens::Palette::dark();

TEST(Button, LooksByVariantStateAndSelection) {
  struct Case {
    ControlVariant variant;
    bool disabled;
    // Empty means that selected() is not called at all, which is different from passing false: the
    // look can be the same while the role changes.
    std::optional<bool> selected;
    Pointer pointer;
    ControlVariant look;  // the variant whose colours show
    ControlState state;
  };
  // look differs from variant in the selected Ghost rows alone: a selected Ghost button takes the
  // Secondary colours, so pressing it expects Secondary in the Pressed state. The disabled rows
  // expect the Disabled colours even with the pointer over or pressing the button.
  const Case cases[] = {
      {ControlVariant::Primary, false, std::nullopt, Pointer::Rest, ControlVariant::Primary, ControlState::Rest},
      {ControlVariant::Primary, false, std::nullopt, Pointer::Hover, ControlVariant::Primary, ControlState::Hover},
      {ControlVariant::Primary, false, std::nullopt, Pointer::Pressed, ControlVariant::Primary, ControlState::Pressed},
      {ControlVariant::Primary, true, std::nullopt, Pointer::Hover, ControlVariant::Primary, ControlState::Disabled},
      {ControlVariant::Primary, true, std::nullopt, Pointer::Pressed, ControlVariant::Primary, ControlState::Disabled},
      {ControlVariant::Secondary, false, std::nullopt, Pointer::Hover, ControlVariant::Secondary, ControlState::Hover},
      {ControlVariant::Ghost, false, std::nullopt, Pointer::Rest, ControlVariant::Ghost, ControlState::Rest},
      {ControlVariant::Ghost, false, false, Pointer::Rest, ControlVariant::Ghost, ControlState::Rest},
      {ControlVariant::Ghost, false, true, Pointer::Rest, ControlVariant::Secondary, ControlState::Rest},
      {ControlVariant::Ghost, false, true, Pointer::Pressed, ControlVariant::Secondary, ControlState::Pressed},
      {ControlVariant::Danger, false, std::nullopt, Pointer::Pressed, ControlVariant::Danger, ControlState::Pressed},
  };
  for (const auto& c : cases) {
    int clicks = 0;
    // A new fixture for each row keeps a hover or a held press from leaking into the next one.
    Fixture f([&](gui::Window&) -> gui::Element {
      auto b = button::button("b", "Save", kDark)
                   .variant(c.variant)
                   .disabled(c.disabled)
                   .on_click([&](const gui::ClickEvent&, gui::Window&, gui::App&) { ++clicks; });
      if (c.selected) b = std::move(b).selected(*c.selected);
      return b;
    });
    point(f, "b", c.pointer);
    auto want = ui_tokens::control_colors(kDark, c.look, c.state);
    NodeInfo n = f.node("b");
    std::string what = "variant " + std::to_string(int(c.variant)) + " disabled " + std::to_string(c.disabled) +
                       " pointer " + std::to_string(int(c.pointer));
    EXPECT_EQ(fill(n), hx(want.fill)) << what;
    EXPECT_EQ(text(n), hx(want.text)) << what;
    EXPECT_EQ(n.focusable, !c.disabled) << what;
    // A disabled button keeps its Button role here, whereas a disabled chip becomes a Label.
    EXPECT_EQ(n.role, c.selected ? gui::Role::RadioButton : gui::Role::Button) << what;
    // The looks above were read while the button was held down. Releasing at the same point
    // completes the click: one for an enabled button, none for a disabled one.
    if (c.pointer == Pointer::Pressed) {
      f.w->mouse_up(n.bounds.center());
      EXPECT_EQ(clicks, c.disabled ? 0 : 1) << what;
    }
  }
}

TEST(Button, KeyboardFocusDrawsTheRingAndTheOnColourBorder) {
  Fixture f([](gui::Window&) -> gui::Element {
    return button::button("b", "Save", kDark).variant(ControlVariant::Primary).on_click([](auto&, auto&, auto&) {});
  });
  f.w->window().focus(gui::FocusHandle(f.node("b").focus));  // by code: not shown
  // Lets pending work finish, so that the check reads the tree after the focus change.
  f.t.run_until_parked();
  EXPECT_TRUE(f.node("b").shadows.empty());
  // Clears the focus first, so that focus_next has to give it to the window's only button again.
  f.w->window().blur();
  f.w->window().focus_next();  // as Tab does: shown
  f.t.run_until_parked();
  NodeInfo n = f.node("b");
  ASSERT_TRUE(n.focused);
  // Stops the test here unless there is exactly one shadow, as the next lines index into the list.
  ASSERT_EQ(n.shadows.size(), 1u);
  EXPECT_EQ(n.shadows[0].spread, 2);
  EXPECT_FALSE(n.shadows[0].inset);  // opaque fill: outside
  EXPECT_EQ(gui::testing::hex(n.border), hx(kDark.primary_on));
}

TEST(Button, IconOnlySmallIsSquareAndStillHasItsTooltip) {
  Fixture f([](gui::Window&) -> gui::Element {
    return button::button("tool", "Add a note", kDark)
        .icon_only()
        .icon(icon::Icon::Note)
        .size(ButtonSize::Small)
        .with_tooltip()
        .hint("N")
        .on_click([](auto&, auto&, auto&) {});
  });
  NodeInfo n = f.node("tool");
  // Width is checked as well as height: without a visible label the button must not grow wider
  // than its 24 pixel height.
  EXPECT_EQ(n.bounds.size.width, 24);
  EXPECT_EQ(n.bounds.size.height, 24);
  EXPECT_EQ(n.access.hint, "N");
  f.w->move(n.bounds.center());
  // Moves the test clock on while the pointer stays still, giving the tooltip time to open.
  f.t.advance(std::chrono::milliseconds(600));
  EXPECT_EQ(f.w->window().active_tooltip_source(), "tool");
  auto json = f.w->dump_json();
  // with_tooltip() was given no text, yet the label has to appear quoted in the dump.
  EXPECT_NE(json.find("\"Add a note\""), std::string::npos);
}

TEST(Button, HintStaysWholeAndTheLabelIsCut) {
  Fixture f([](gui::Window&) -> gui::Element {
    return gui::block().width(160).child(button::button("b", "Open the command palette now", kDark)
                                             .hint("Ctrl-Shift-P")
                                             .full_width()
                                             .on_click([](auto&, auto&, auto&) {}));
  });
  NodeInfo b = f.node("b");
  EXPECT_EQ(b.bounds.size.width, 160);
  auto kids = gui::testing::children_of(f.w->window(), "#b");
  // Child 0 is the label box and child 1 the hint; the count is asserted before either is indexed.
  ASSERT_EQ(kids.size(), 2u);
  // The label box fills what the hint leaves; the hint keeps its width.
  EXPECT_LT(kids[0].bounds.size.width, 160 - 24 - kids[1].bounds.size.width + 1);
  EXPECT_GT(kids[1].bounds.size.width, 50);
  // The hint must end at least 12 pixels inside the button, with half a pixel allowed for
  // rounding. The label bound above takes off 24, twice that inset: with a hint 90 wide, the label
  // must be narrower than 160 - 24 - 90 + 1 = 47.
  EXPECT_LE(kids[1].bounds.right(), b.bounds.right() - 12 + 0.5f);
}

TEST(Button, LargeAvatarIsTwentyTwoPixels) {
  Fixture f([](gui::Window&) -> gui::Element {
    return gui::block()
        .row()
        .child(button::button("l", "Large", kDark).size(ButtonSize::Large).avatar("KV", kDark.accent, kDark.accent_on))
        .child(button::button("m", "Medium", kDark).avatar("KV", kDark.accent, kDark.accent_on));
  });
  // The avatar comes before the label, so it is child 0. The same avatar is 18 wide in the button
  // that sets no size.
  EXPECT_EQ(gui::testing::children_of(f.w->window(), "#l")[0].bounds.size.width, 22);
  EXPECT_EQ(gui::testing::children_of(f.w->window(), "#m")[0].bounds.size.width, 18);
  EXPECT_EQ(f.node("l").bounds.size.height, 36);
}

TEST(Chip, LooksByState) {
  struct Case {
    const char* what;
    bool disabled, dimmed;
    std::optional<bool> selected;
    Pointer pointer;
    std::optional<ui_tokens::Color> border;
    ui_tokens::Color text;
    gui::Role role;
  };
  const auto& p = kDark;
  // The selected and disabled row shows the rules crossing: the border follows selected and stays
  // accent, the text follows disabled, and the role drops to Label because the chip is not
  // interactive. The dimmed rows keep the Button role.
  const Case cases[] = {
      {"plain", false, false, std::nullopt, Pointer::Rest, std::nullopt, p.text_secondary, gui::Role::Button},
      {"plain hovered", false, false, std::nullopt, Pointer::Hover, std::nullopt, p.text, gui::Role::Button},
      {"selected", false, false, true, Pointer::Hover, p.accent, p.accent_soft_on, gui::Role::RadioButton},
      {"selected and disabled", true, false, true, Pointer::Rest, p.accent, p.text_disabled, gui::Role::Label},
      {"dimmed", false, true, std::nullopt, Pointer::Rest, std::nullopt, p.text_disabled, gui::Role::Button},
      {"dimmed hovered", false, true, std::nullopt, Pointer::Hover, std::nullopt, p.text_secondary, gui::Role::Button},
  };
  for (const auto& c : cases) {
    int clicks = 0;
    Fixture f([&](gui::Window&) -> gui::Element {
      auto chip = primitives::chip::chip("c", "Layer 1", p)
                      .disabled(c.disabled)
                      .dimmed(c.dimmed)
                      .on_click([&](auto&, auto&, auto&) { ++clicks; });
      // The setters accept only an rvalue, so the named chip is moved through the call and
      // assigned back.
      if (c.selected) chip = std::move(chip).selected(*c.selected);
      return chip;
    });
    point(f, "c", c.pointer);
    NodeInfo n = f.node("c");
    EXPECT_EQ(text(n), hx(c.text)) << c.what;
    // A node always has a border colour, so a transparent one is read as "none" to match an empty
    // expectation.
    EXPECT_EQ(n.border.transparent() ? "none" : gui::testing::hex(n.border), hx(c.border)) << c.what;
    EXPECT_EQ(n.role, c.role) << c.what;
    // Disabled and dimmed chips expect disabled_fill whether hovered or not. The others expect the
    // Secondary fill for Hover or else Rest, so a Pressed row would need a branch of its own.
    EXPECT_EQ(fill(n),
              hx(c.disabled || c.dimmed
                     ? std::optional(p.disabled_fill)
                     : ui_tokens::control_colors(p, ControlVariant::Secondary,
                                                 c.pointer == Pointer::Hover ? ControlState::Hover : ControlState::Rest)
                           .fill))
        << c.what;
    // The click is sent in every row. A dimmed chip still counts one, and only a disabled chip
    // counts none.
    f.w->click("#c");
    EXPECT_EQ(clicks, c.disabled ? 0 : 1) << c.what;
  }
}

TEST(Choice, IndicatorIconAndColours) {
  const auto& p = kDark;
  Fixture f([&](gui::Window&) -> gui::Element {
    return gui::block()
        .column()
        .child(primitives::choice::choice("radio", "Dark", p).radio().checked().on_click([](auto&, auto&, auto&) {}))
        .child(primitives::choice::choice("box", "Minimap", p).on_click([](auto&, auto&, auto&) {}))
        .child(primitives::choice::choice("off", "Sync", p).checked().disabled());
  });
  EXPECT_EQ(f.node("radio").role, gui::Role::RadioButton);
  EXPECT_EQ(f.node("radio").access.checked, true);
  EXPECT_EQ(f.node("box").role, gui::Role::CheckBox);
  // render sets checked for every option, so an empty box reports false.
  EXPECT_EQ(f.node("box").access.checked, false);
  // Child 0 is the indicator, since render adds the glyph before the label.
  auto icon_text = [&](const std::string& id) { return text(gui::testing::children_of(f.w->window(), "#" + id)[0]); };
  EXPECT_EQ(icon_text("radio"), hx(p.accent));
  EXPECT_EQ(icon_text("box"), hx(p.text_muted));
  // This option is both checked and disabled, so it proves that disabled wins over the accent.
  EXPECT_EQ(icon_text("off"), hx(p.text_disabled));
  // The pointer goes to the middle of the row rather than to the icon, so the next check also
  // proves that the hover reaches the glyph through the group.
  point(f, "box", Pointer::Hover);
  EXPECT_EQ(icon_text("box"), hx(p.text_secondary));
  EXPECT_EQ(fill(f.node("box")), hx(p.hover));
  point(f, "off", Pointer::Hover);
  EXPECT_EQ(fill(f.node("off")), "none");
  EXPECT_FALSE(f.node("off").focusable);
}

TEST(Segmented, SelectedSegmentAndClicks) {
  const auto& p = kDark;
  // Captured by reference, so these must outlive the fixture; later changes to selected and
  // disabled take effect with the next render.
  std::vector<size_t> changes;
  bool disabled = false;
  size_t selected = 1;
  Fixture f([&](gui::Window&) -> gui::Element {
    return primitives::segmented::segmented("tabs", "Statistics", {"Summary", "Layers", "Tasks", "Trend"}, selected, p)
        .disabled(disabled)
        .on_change([&](size_t i, gui::Window&, gui::App&) { changes.push_back(i); });
  });
  EXPECT_EQ(f.node("tabs").role, gui::Role::TabList);
  for (int i = 0; i < 4; ++i) {
    // Segment ids count from 0 but accessible positions from 1: "tabs-2" is Tasks, at position 3
    // of 4.
    NodeInfo n = f.node("tabs-" + std::to_string(i));
    EXPECT_EQ(fill(n), i == 1 ? hx(p.active) : "none") << i;
    EXPECT_EQ(text(n), hx(i == 1 ? p.text : p.text_muted)) << i;
    EXPECT_EQ(n.access.selected, i == 1);
    EXPECT_EQ(n.access.position, i + 1);
    EXPECT_EQ(n.access.set_size, 4);
  }
  point(f, "tabs-2", Pointer::Hover);
  EXPECT_EQ(fill(f.node("tabs-2")), hx(p.hover));
  f.w->click("#tabs-1");
  f.w->click("#tabs-3");
  // Clicking the segment already selected is reported too, hence the 1. The handler only records
  // the index, so selected stays 1 after the click on segment 3.
  EXPECT_EQ(changes, (std::vector<size_t>{1, 3}));
  // Past the last index, 3: no segment may then report itself selected, rather than the value
  // being clamped to Trend.
  selected = 9;
  disabled = true;
  // Assigning the variables redraws nothing by itself; the refresh asks for a new frame and the
  // next line lets it run.
  f.w->window().refresh();
  f.t.run_until_parked();
  EXPECT_EQ(fill(f.node("tabs")), hx(p.disabled_fill));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.node("tabs-" + std::to_string(i)).access.selected, false);
  EXPECT_EQ(text(f.node("tabs-1")), hx(p.text_disabled));
  f.w->click("#tabs-2");
  // Still the two earlier entries, so the click on the disabled control added none.
  EXPECT_EQ(changes.size(), 2u);
}

TEST(Row, SelectionLooksAndSprings) {
  const auto& p = kDark;
  bool selected = true, disabled = false;
  std::optional<bool> expanded = false;
  bool clickable = true;
  Fixture f([&](gui::Window&) -> gui::Element {
    // The optional calls below are made only when their variable asks for them, so one fixture
    // covers rows with and without a chevron or a handler.
    auto r = primitives::row::row("r", "Workspace", p).selectable().selected(selected).disabled(disabled);
    if (expanded) r = std::move(r).expanded(*expanded);
    if (clickable) r = std::move(r).on_click([](auto&, auto&, auto&) {});
    return r;
  });
  EXPECT_EQ(fill(f.node("r")), hx(p.active));
  EXPECT_EQ(f.node("r").access.selected, true);
  EXPECT_EQ(gui::testing::hex(*f.node("r-bar").fill), gui::testing::hex(color(p.accent)));
  EXPECT_EQ(f.node("r").access.expanded, false);
  // Disabled: no active fill, the bar fades out over several frames.
  disabled = true;
  f.w->window().refresh();
  f.t.run_until_parked();
  EXPECT_EQ(fill(f.node("r")), "none");
  // The variable selected is still true; a disabled row reports itself unselected all the same.
  EXPECT_EQ(f.node("r").access.selected, false);
  auto frames = [&](int n) {
    // Advances in separate 16 ms steps, so the animation gets n updates instead of one long jump;
    // 30 of them cover 480 ms.
    for (int i = 0; i < n; ++i) f.t.advance(std::chrono::milliseconds(16));
  };
  // Three readings follow the fade: at the start, after one frame and after 30 more. The middle
  // one must lie strictly between the start and zero, which rules out an instant switch.
  float alpha_before = f.node("r-bar").fill->a;
  frames(1);
  float alpha_mid = f.node("r-bar").fill->a;
  frames(30);
  EXPECT_GT(alpha_before, alpha_mid);
  EXPECT_GT(alpha_mid, 0.f);
  // Compared exactly, so the fade has to settle on zero and not merely come close.
  EXPECT_EQ(f.node("r-bar").fill->a, 0.f);
  EXPECT_EQ(text(f.node("r")), hx(p.text_disabled));
  // The chevron turns a quarter with the spring.
  disabled = false;
  expanded = true;
  f.w->window().refresh();
  frames(1);
  EXPECT_EQ(f.node("r").access.expanded, true);
  // Without a handler: no hover look and not a tab stop.
  clickable = false;
  selected = false;
  // With no value, the build function skips expanded() altogether, and the row must then have no
  // chevron node.
  expanded.reset();
  f.w->window().refresh();
  f.t.run_until_parked();
  point(f, "r", Pointer::Hover);
  // Selection was cleared as well, so neither the active fill nor a hover fill can hide the
  // other's absence.
  EXPECT_EQ(fill(f.node("r")), "none");
  EXPECT_FALSE(f.node("r").focusable);
  EXPECT_FALSE(f.node("r").access.expanded);
  EXPECT_FALSE(f.w->find("#r-chevron"));
}

TEST(Row, LongLabelIsCutWhileTheRestKeepsItsSize) {
  const auto& p = kDark;
  Fixture f([&](gui::Window&) -> gui::Element {
    return gui::block().width(220).child(primitives::row::row("r", "A label far too long to fit in the sidebar", p)
                                             .detail("claude")
                                             .value("3")
                                             .dot(p.success_fill));
  });
  NodeInfo r = f.node("r");
  auto kids = gui::testing::children_of(f.w->window(), "#r");
  // The bar takes a slot even though this row is not selectable, which puts the dot at index 4.
  // The assertion guards the indexing below.
  ASSERT_EQ(kids.size(), 5u);  // bar, label, detail, value, dot
  EXPECT_EQ(kids[4].bounds.size.width, 6);
  EXPECT_LE(kids[4].bounds.right(), r.bounds.right() - 12 + 0.5f);
  // The detail has to keep a readable width, so the space must come out of the long label.
  EXPECT_GT(kids[2].bounds.size.width, 30);
}

}  // namespace
}  // namespace ui_kit
