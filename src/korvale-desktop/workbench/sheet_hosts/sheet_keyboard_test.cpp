// Every sheet of the window as the keyboard meets it: it closes with the
// keyboard handed back to where it was (the canvas's keys work again at
// once, without a click), Tab goes through it in the order it is drawn and
// stops at every field, and no framed field is a sliver.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/desk/settings/settings.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/settings/sheet.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
using gui::testing::NodeInfo;

struct Rig : testing::WorkbenchRig {
  explicit Rig(testing::WorkbenchOptions options) { open(std::move(options)); }
  gui::FocusHandle canvas() {
    const auto canvas = window->find("#canvas");
    return gui::FocusHandle(canvas ? canvas->focus : 0);
  }
};

// An event as the canvas surface sends it (the palette's commands, the
// menu's entries).
template <typename Request>
void from_canvas(Rig& rig) {
  rig.bench().canvas_surface().update(rig.t.app(), [](canvas::surface::CanvasSurface&, auto& cx) { cx.emit(Request{}); });
}

template <typename Action>
void by_action(Rig& rig) {
  rig.window->window().dispatch_action(Action{});
}

void account_panel(Rig& rig) {
  rig.bench().sheets().get<settings::SettingsSheet>().update(rig.t.app(), [](settings::SettingsSheet& s, auto& cx) {
    s.leave_for(settings::SettingsEvent::OpenAccount, cx);
  });
}

void roles(Rig& rig) {
  rig.bench().canvas_surface().update(rig.t.app(), [](canvas::surface::CanvasSurface&, auto& cx) {
    cx.emit(canvas::surface::OpenRoles{.new_role = false});
  });
}

void accounts_form(Rig& rig) {
  from_canvas<canvas::surface::OpenAgentAccounts>(rig);
  rig.settle();
  rig.window->click("#acct-add");
  rig.settle();
  if (rig.window->find("#acct-kind-Another endpoint")) rig.window->click("#acct-kind-Another endpoint");
}

struct Sheet {
  std::string_view name;
  void (*open)(Rig&);
  std::string_view id;
  // What closes it, in turn: keys, or clicks on "#id".
  std::vector<std::string_view> close;
};

const Sheet kSheets[] = {
    {"settings", &by_action<actions::OpenSettings>, "#settings-sheet", {"escape"}},
    {"statistics", &by_action<actions::OpenStatistics>, "#stats-sheet", {"escape"}},
    {"team", &from_canvas<canvas::surface::OpenTeam>, "#team-sheet", {"escape"}},
    {"sync", &from_canvas<canvas::surface::OpenSync>, "#sync-sheet", {"escape"}},
    {"about", &from_canvas<canvas::surface::OpenAbout>, "#about-sheet", {"escape"}},
    {"support", &from_canvas<canvas::surface::OpenSupport>, "#support-sheet", {"escape"}},
    {"privacy", &from_canvas<canvas::surface::OpenPrivacy>, "#privacy-sheet", {"escape"}},
    {"companion", &from_canvas<canvas::surface::OpenCompanion>, "#companion-sheet", {"escape"}},
    {"agent accounts", &from_canvas<canvas::surface::OpenAgentAccounts>, "#agent-accounts-sheet", {"escape"}},
    {"the accounts form", &accounts_form, "#agent-accounts-sheet", {"#acct-cancel", "escape"}},
    {"roles", &roles, "#roles-sheet", {"escape"}},
    {"account", &account_panel, "#account-sheet", {"#account-cancel"}},
};

testing::WorkbenchOptions options() {
  return {.canvas_keys = true, .cloud_url = "http://127.0.0.1:9"};
}

// The canvas has the keyboard; the sheet opens, takes it and closes; the
// canvas has it again and its keys work: Ctrl+K opens the palette.
TEST(SheetKeyboard, EverySheetHandsTheKeyboardBackWhenItCloses) {
  for (const Sheet& sheet : kSheets) {
    SCOPED_TRACE(sheet.name);
    Rig rig(options());
    auto& w = *rig.window;
    const gui::FocusHandle canvas = rig.canvas();
    ASSERT_TRUE(canvas.valid());
    w.window().focus(canvas);
    rig.settle();
    sheet.open(rig);
    rig.settle();
    const auto shown = w.find(sheet.id);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(w.window().contains_focused(shown->focus)) << "the sheet did not take the keyboard";
    for (const std::string_view step : sheet.close) {
      if (step.starts_with('#')) {
        w.click(step);
      } else {
        w.key(step);
      }
      rig.settle();
    }
    EXPECT_FALSE(w.find(sheet.id)) << "the sheet did not close";
    EXPECT_TRUE(w.window().is_focused(canvas.id())) << "the keyboard went nowhere";
    w.key("ctrl-k");
    rig.settle();
    EXPECT_TRUE(w.find("#command-palette")) << "the canvas's keys do nothing";
  }
}

// Wherever the keyboard is in the window outside a terminal (here the title
// bar's sidebar button, where it can land when a sheet closes), Ctrl+K opens
// the palette.
TEST(SheetKeyboard, CtrlKOpensThePaletteFromTheTitleBar) {
  Rig rig(options());
  auto& w = *rig.window;
  rig.settle();
  w.click("#title-bar-sidebar");
  rig.settle();
  const auto button = w.find("#title-bar-sidebar");
  ASSERT_TRUE(button);
  ASSERT_TRUE(w.window().is_focused(button->focus)) << "the click gave the button no keyboard";
  w.key("ctrl-k");
  rig.settle();
  EXPECT_TRUE(w.find("#command-palette")) << "Ctrl+K did nothing from the title bar";
}

// Tab stops inside a sheet come in reading order (never one above, or left
// of on the same line, the one before), and every field is one of them.
TEST(SheetKeyboard, TabFollowsWhatIsDrawnAndStopsAtEveryField) {
  for (const Sheet& sheet : kSheets) {
    SCOPED_TRACE(sheet.name);
    Rig rig(options());
    auto& w = *rig.window;
    sheet.open(rig);
    rig.settle();
    ASSERT_TRUE(w.find(sheet.id));
    const std::vector<NodeInfo> stops = gui::testing::tab_stops_in(w.window(), sheet.id);
    for (std::size_t i = 1; i < stops.size(); ++i) {
      const gui::Bounds& a = stops[i - 1].bounds;
      const gui::Bounds& b = stops[i].bounds;
      const bool above = b.bottom() <= a.top();
      const bool same_line = b.top() < a.bottom() && a.top() < b.bottom();
      const bool left = same_line && b.right() <= a.left();
      EXPECT_FALSE(above || left) << fmt::format("Tab goes from {} \"{}\" back to {} \"{}\"", stops[i - 1].id,
                                                 stops[i - 1].name, stops[i].id, stops[i].name);
    }
    for (const NodeInfo& field : gui::testing::with_role_in(w.window(), sheet.id, gui::Role::TextInput)) {
      const bool stop = std::ranges::any_of(stops, [&](const NodeInfo& s) { return s.focus == field.focus; });
      EXPECT_TRUE(stop) << fmt::format("Tab skips the field \"{}\"", field.name);
    }
  }
}

// A framed field takes the width its row gives it: never a sliver.
TEST(SheetKeyboard, NoFramedFieldIsASliver) {
  // The settings sheet shows its retention fields once statistics are on.
  for (const Sheet& sheet : kSheets) {
    SCOPED_TRACE(sheet.name);
    Rig rig(options());
    auto& w = *rig.window;
    ASSERT_TRUE(rig.settings_store->update([](desk::settings::Settings& s) { s.usage_stats.enabled = true; }));
    sheet.open(rig);
    rig.settle();
    ASSERT_TRUE(w.find(sheet.id));
    for (const NodeInfo& field : gui::testing::with_role_in(w.window(), sheet.id, gui::Role::TextInput)) {
      EXPECT_GE(field.bounds.size.width, 48) << fmt::format("the field \"{}\" is {} px wide", field.name,
                                                            field.bounds.size.width);
    }
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench
