// The keyboard on the kit's controls: Enter and Space click the focused
// button or choice, and Tab inside a scrolling panel brings the control it
// reaches into view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/testing/testing.h"
#include "ui_kit/button.h"
#include "ui_kit/choice.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace ui_kit {
namespace {

using gui::testing::TestApp;
using gui::testing::TestWindow;
namespace button = primitives::button;
namespace choice = primitives::choice;

const ui_tokens::Palette kDark = ui_tokens::Palette::dark();
constexpr int kButtons = 12;

// A panel like a sheet's: its own key context with Tab bound, a focus
// container, and a scrolling column of buttons with a choice at the end.
struct Panel {
  explicit Panel(gui::Cx<Panel>& cx) : focus(cx.focus_handle()) {}
  gui::Element render(gui::Window&, gui::Cx<Panel>& cx) {
    gui::Block list;
    list.id("list").column().gap(4).height(120).overflow_y_scroll(scroll);
    for (int i = 0; i < kButtons; ++i) {
      list.child(button::button("b" + std::to_string(i), "Button " + std::to_string(i), kDark)
                     .disabled(i == 1)
                     .on_click(cx.listener([i](Panel& p, const gui::ClickEvent& e, gui::Window&, gui::Cx<Panel>& cx) {
                       p.clicks.push_back(i);
                       p.keyboard.push_back(e.is_keyboard);
                       cx.notify();
                     })));
    }
    list.child(choice::choice("on-off", "Reduce motion", kDark)
                   .checked(on)
                   .on_click(cx.listener([](Panel& p, const gui::ClickEvent&, gui::Window&, gui::Cx<Panel>& cx) {
                     p.on = !p.on;
                     cx.notify();
                   })));
    gui::Block root;
    root.id("panel").key_context("Panel").track_focus(focus).size_full().padding(8).child(std::move(list));
    root.on_key_down(cx.listener([](Panel& p, const gui::KeyDownEvent& e, gui::Window&, gui::Cx<Panel>&) {
      p.reached_panel.push_back(e.keystroke.key);
    }));
    primitives::tab_navigation(root, focus);
    return root;
  }
  gui::FocusHandle focus;
  gui::ScrollHandle scroll;
  std::vector<int> clicks;
  std::vector<bool> keyboard;
  std::vector<std::string> reached_panel;
  bool on = false;
};

struct Fixture {
  Fixture() {
    icon::Assets::install(t.app());
    primitives::bind_keys(t.app(), "Panel");
    panel = t.app().create<Panel>();
    w = std::make_unique<TestWindow>(t.open_window({300, 200}, [h = panel](gui::Window&, gui::App&) {
      return gui::AnyView(h);
    }));
    w->window().focus(panel.read(t.app()).focus);
    t.run_until_parked();
  }
  const Panel& read() { return panel.read(t.app()); }
  std::string focused() {
    for (int i = 0; i < kButtons; ++i) {
      if (auto n = w->find("#b" + std::to_string(i)); n && n->focused) return "b" + std::to_string(i);
    }
    if (auto n = w->find("#on-off"); n && n->focused) return "on-off";
    return "";
  }
  // The focused control lies wholly inside the list's view.
  bool focused_in_view() {
    auto list = w->find("#list");
    auto control = w->find("#" + focused());
    if (!list || !control) return false;
    return control->bounds.top() >= list->bounds.top() - 0.5f &&
           control->bounds.bottom() <= list->bounds.bottom() + 0.5f;
  }
  TestApp t;
  gui::Handle<Panel> panel;
  std::unique_ptr<TestWindow> w;
};

TEST(KitKeyboard, EnterAndSpaceClickTheFocusedControlAndGoNoFurther) {
  Fixture f;
  f.w->key("tab");
  ASSERT_EQ(f.focused(), "b0");
  f.w->key("enter");
  f.w->key("space");
  EXPECT_EQ(f.read().clicks, (std::vector<int>{0, 0}));
  EXPECT_EQ(f.read().keyboard, (std::vector<bool>{true, true}));
  EXPECT_EQ(f.read().reached_panel, std::vector<std::string>{}) << "the panel never saw the keys";

  // With a modifier, or as a held key's repeat, it is no click.
  f.w->key("ctrl-enter");
  f.w->key("shift-space");
  f.w->window().handle_input(gui::KeyDownEvent{.keystroke = gui::Keystroke{.key = "enter"}, .is_held = true});
  f.t.run_until_parked();
  EXPECT_EQ(f.read().clicks.size(), 2u);
  EXPECT_EQ(f.read().reached_panel, (std::vector<std::string>{"enter", "space", "enter"}));

  // The disabled button is no tab stop; the next one takes the keys.
  f.w->key("tab");
  EXPECT_EQ(f.focused(), "b2");
  f.w->key("space");
  ASSERT_FALSE(f.read().clicks.empty()) << "the click on b2 reached no button";
  EXPECT_EQ(f.read().clicks.back(), 2);
}

TEST(KitKeyboard, AFocusedChoiceTogglesOnEnterAndSpace) {
  Fixture f;
  f.w->key("shift-tab");
  ASSERT_EQ(f.focused(), "on-off");
  f.w->key("space");
  EXPECT_TRUE(f.read().on);
  f.w->key("enter");
  EXPECT_FALSE(f.read().on);
  EXPECT_TRUE(f.read().clicks.empty());
}

TEST(KitKeyboard, TabScrollsThePanelSoTheFocusedControlIsInView) {
  Fixture f;
  std::vector<float> offsets;
  for (int i = 0; i < kButtons; ++i) {
    f.w->key("tab");
    ASSERT_FALSE(f.focused().empty()) << "step " << i;
    EXPECT_TRUE(f.focused_in_view()) << f.focused();
    offsets.push_back(f.read().scroll.offset().y);
  }
  EXPECT_EQ(f.focused(), "on-off");
  EXPECT_GT(offsets.back(), 0.f) << "the list scrolled down to the last control";
  EXPECT_EQ(offsets.back(), f.read().scroll.max_offset().y);
  EXPECT_EQ(offsets.front(), 0.f) << "no move while the control is already in view";

  // Back up with Shift-Tab: the list follows to the top.
  for (int i = 0; i < kButtons - 1; ++i) {
    f.w->key("shift-tab");
    EXPECT_TRUE(f.focused_in_view()) << f.focused();
  }
  EXPECT_EQ(f.focused(), "b0");
  EXPECT_EQ(f.read().scroll.offset().y, 0.f);

  // A click is no keyboard move: the list stays where the wheel left it.
  f.w->wheel({100, 60}, {0, -1});
  const float wheeled = f.read().scroll.offset().y;
  ASSERT_GT(wheeled, 0.f);
  f.w->click("#b2");
  ASSERT_FALSE(f.read().clicks.empty()) << "the click on b2 reached no button";
  EXPECT_EQ(f.read().clicks.back(), 2);
  EXPECT_EQ(f.read().scroll.offset().y, wheeled);
}

}  // namespace
}  // namespace ui_kit
