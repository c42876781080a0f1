// A sheet that sends the user on to another sheet, or to the window: the
// statistics sheet's "Turn on in Settings", the settings sheet's "Open
// statistics" and a data move, the about sheet's "Check for updates". Each
// request reaches the workbench while it is being updated, and each lands
// where it asks without updating it a second time (which aborts).
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/settings/sheet.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

struct Rig : testing::WorkbenchRig {
  explicit Rig(testing::WorkbenchOptions options = {}) { open(std::move(options)); }
};

TEST(SheetHosts, TurnOnInSettingsOpensTheSettingsSheet) {
  Rig rig;
  auto& w = *rig.window;
  w.window().dispatch_action(actions::OpenStatistics{});
  rig.settle();
  ASSERT_TRUE(w.find("#stats-turn-on")) << "statistics are off in a new state folder";
  w.click("#stats-turn-on");
  rig.settle();
  EXPECT_FALSE(w.find("#stats-sheet"));
  const auto settings = w.find("#settings-sheet");
  ASSERT_TRUE(settings);
  EXPECT_TRUE(w.window().contains_focused(settings->focus));
}

TEST(SheetHosts, OpenStatisticsInSettingsOpensTheStatisticsSheet) {
  Rig rig;
  auto& w = *rig.window;
  w.window().dispatch_action(actions::OpenSettings{});
  rig.settle();
  ASSERT_TRUE(w.find("#settings-sheet"));
  // What its "Open statistics" button does (shown once statistics were
  // ever on), wherever the sheet has scrolled.
  auto sheet = rig.bench().sheets().get<settings::SettingsSheet>();
  sheet.update(rig.t.app(), [](settings::SettingsSheet& s, settings::SettingsSheet::Cx& cx) {
    s.leave_for(settings::SettingsEvent::OpenStatistics, cx);
  });
  rig.settle();
  EXPECT_FALSE(w.find("#settings-sheet"));
  EXPECT_TRUE(w.find("#stats-sheet"));
}

// The settings sheet's "Account" row hands over to the account panel, which
// a window has only when it knows the cloud service; without one the row
// does nothing.
TEST(SheetHosts, TheAccountRowInSettingsOpensTheAccountPanel) {
  for (const bool cloud : {true, false}) {
    SCOPED_TRACE(cloud ? "with a cloud service" : "without one");
    Rig rig(cloud ? testing::WorkbenchOptions{.cloud_url = "http://127.0.0.1:9"} : testing::WorkbenchOptions{});
    auto& w = *rig.window;
    ASSERT_EQ(static_cast<bool>(rig.bench().sheets().get<cloud::sign_in::AccountPanel>()), cloud);
    w.window().dispatch_action(actions::OpenSettings{});
    rig.settle();
    ASSERT_TRUE(w.find("#settings-account"));
    // What the row does, wherever the sheet has scrolled.
    rig.bench().sheets().get<settings::SettingsSheet>().update(rig.t.app(), [](settings::SettingsSheet& s, settings::SettingsSheet::Cx& cx) {
      s.leave_for(settings::SettingsEvent::OpenAccount, cx);
    });
    rig.settle();
    EXPECT_FALSE(w.find("#settings-sheet"));
    if (cloud) {
      EXPECT_TRUE(rig.bench().sheets().get<cloud::sign_in::AccountPanel>().read(rig.t.app()).shown());
    }
    const auto view = rig.bench().canvas_view();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->notice().text()) << *view->notice().text();
  }
}

// A palette command as the canvas surface sends it.
template <typename Request>
void from_palette(Rig& rig) {
  rig.bench().canvas_surface().update(rig.t.app(), [](canvas::surface::CanvasSurface&, auto& cx) { cx.emit(Request{}); });
}

// The settings sheet's "Team" and "Sync" rows and the palette's team and
// sync commands open their sheets, with a cloud service or without one
// (where the sheet says why it cannot be used); none leaves a notice that
// it is missing. Each sheet is held to what the window's own side says.
TEST(SheetHosts, TheTeamAndSyncRowsAndTheirPaletteCommandsOpenTheirSheets) {
  struct Case {
    std::string_view name;
    settings::SettingsEvent row;
    void (*command)(Rig&);
    std::string_view sheet;
    std::string_view message;
    std::optional<std::string> (*available)(const workbench::Workbench&);
    bool takes_keyboard;
  };
  const Case cases[] = {
      {"team", settings::SettingsEvent::OpenTeam, &from_palette<canvas::surface::OpenTeam>, "#team-sheet",
       "#team-message", [](const workbench::Workbench& wb) { return wb.team()->available(); }, false},
      {"sync", settings::SettingsEvent::OpenSync, &from_palette<canvas::surface::OpenSync>, "#sync-sheet",
       "#sync-message", [](const workbench::Workbench& wb) { return wb.sync()->available(); }, true},
  };
  for (const Case& c : cases) {
    for (const bool cloud : {true, false}) {
      for (const bool palette : {false, true}) {
        SCOPED_TRACE(fmt::format("the {} sheet {}, from the {}", c.name, cloud ? "with a cloud service" : "without one",
                                 palette ? "palette" : "settings"));
        Rig rig(cloud ? testing::WorkbenchOptions{.cloud_url = "http://127.0.0.1:9"} : testing::WorkbenchOptions{});
        auto& w = *rig.window;
        if (palette) {
          c.command(rig);
        } else {
          rig.bench().sheets().get<settings::SettingsSheet>().update(rig.t.app(), [&](settings::SettingsSheet& s, auto& cx) {
            s.leave_for(c.row, cx);
          });
        }
        rig.settle();
        const auto sheet = w.find(std::string(c.sheet));
        ASSERT_TRUE(sheet);
        if (c.takes_keyboard) {
          EXPECT_TRUE(w.window().contains_focused(sheet->focus));
        }
        const auto message = w.find(std::string(c.message));
        EXPECT_EQ(message ? message->name : std::string(), c.available(rig.bench()).value_or(""));
        const auto view = rig.bench().canvas_view();
        ASSERT_TRUE(view);
        EXPECT_FALSE(view->notice().text()) << *view->notice().text();
      }
    }
  }
}

TEST(SheetHosts, CheckForUpdatesInTheAboutSheetAnswersThere) {
  Rig rig;
  auto& w = *rig.window;
  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.open_sheet(sheet_hosts::Sheet::About, cx); });
  rig.settle();
  ASSERT_TRUE(w.find("#about-check-updates"));
  w.click("#about-check-updates");
  rig.settle();
  const auto message = w.find("#about-message");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->name, "This build of Korvale doesn't check for updates.");
}

TEST(SheetHosts, AStartedDataMoveQuitsThroughTheWindowsQuit) {
  Rig rig;
  // The window's Quit saves through the workbench first, as start-up's does.
  bool quit = false;
  rig.t.app().on_action<actions::Quit>([&](const actions::Quit&, gui::App& app) {
    rig.wb.update(app, [](Workbench& wb, gui::Cx<Workbench>&) { wb.save_pending(); });
    quit = true;
  });
  rig.with([&](Workbench& wb, gui::Cx<Workbench>& cx) {
    wb.settings_event(settings::SettingsEvent::MoveStarted, rig.window->window(), cx);
  });
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace korvale_desktop::workbench
