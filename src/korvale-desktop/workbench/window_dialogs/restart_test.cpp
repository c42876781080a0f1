// The restart dialog of the main window: built while the workbench holds a
// restart question, answered with its buttons or keys, and the answer
// carried to the hub's worker. The hub here finds no service program, so
// its worker waits between attempts, where it takes an end job: its program
// starts and ends at once without ever answering. The restart from the
// settings sheet runs on a real service.
#include <gtest/gtest.h>

#include "host_client/testing/local_service.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/settings/sheet.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

struct Rig : testing::WorkbenchRig {
  Rig() { open({.window_keys = false, .canvas_keys = true, .daemon = "/bin/true"}); }
  void ask(RestartPrompt prompt) {
    wb.update(t.app(),
              [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.dialogs().ask_restart(prompt, window->window(), cx); });
    t.run_until_parked();
  }
  bool restarting() {
    return wb.update(t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { return wb.hub().restarting(); });
  }
};

TEST(RestartDialog, ShowsTheQuestionAndEscapeAnswersNo) {
  Rig rig;
  EXPECT_FALSE(rig.window->find("#restart-dialog"));
  rig.ask({.kind = RestartPrompt::Kind::Restart, .probed = true, .pid = 4242});
  const auto dialog = rig.window->find("#restart-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->name, "Restart the terminal service?");
  EXPECT_TRUE(dialog->focused) << "the dialog takes the keyboard";
  EXPECT_EQ(rig.window->find("#restart-later")->name, "Cancel (Esc)");
  EXPECT_EQ(rig.window->find("#restart-now")->name, "End and restart (Enter)");

  rig.window->key("escape");
  EXPECT_FALSE(rig.window->find("#restart-dialog"));
  EXPECT_FALSE(rig.bench().dialogs().restart_prompt());
  EXPECT_FALSE(rig.restarting()) << "nothing was ended";

  rig.ask({.kind = RestartPrompt::Kind::Update});
  EXPECT_EQ(rig.window->find("#restart-dialog")->name, "Update the terminal service?");
  rig.window->click("#restart-later");
  EXPECT_FALSE(rig.window->find("#restart-dialog"));
}

TEST(RestartDialog, EnterHandsTheEndOfTheProbedProcessToTheHub) {
  Rig rig;
  rig.ask({.kind = RestartPrompt::Kind::Restart, .probed = true, .pid = 4242});
  rig.window->key("enter");
  EXPECT_FALSE(rig.window->find("#restart-dialog"));
  EXPECT_FALSE(rig.bench().dialogs().restart_prompt());
  // The worker took the end job: no service holds the lock, so it says the
  // service had stopped, and the open canvas shows it.
  const bool told = test_support::wait_until(
      [&] {
        rig.t.advance(20ms);
        rig.t.run_until_parked();
        const auto& view = rig.bench().canvas_view();
        return view && view->notice().text() == "The terminal service had already stopped; starting a new one";
      },
      90s);
  EXPECT_TRUE(told);
}

// Settings → Terminal service → Restart… on a service the hub is connected
// to: the question comes at once, and Enter ends that service and starts a
// new one, which the hub connects to.
TEST(RestartFromSettings, RestartsTheConnectedService) {
  testing::WorkbenchRig rig;
  host_client::testing::LocalServiceFixture service(rig.dir.path());
  rig.open({.window_keys = true, .canvas_keys = true, .daemon = KORVALED_PROGRAM});
  auto pid = [&] {
    return rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { return wb.hub().service_pid(); });
  };
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return pid().has_value();
      },
      90s));
  const std::uint32_t first = *pid();

  auto& w = *rig.window;
  w.window().dispatch_action(actions::OpenSettings{});
  rig.t.advance(300ms);
  ASSERT_TRUE(w.find("#settings-restart-service"));
  // What the row's button sends, wherever the sheet has scrolled.
  auto sheet = rig.bench().sheets().get<settings::SettingsSheet>();
  sheet.update(rig.t.app(), [](settings::SettingsSheet&, settings::SettingsSheet::Cx& cx) {
    cx.emit(settings::SettingsEvent::RestartService);
  });
  rig.t.run_until_parked();
  const auto dialog = w.find("#restart-dialog");
  ASSERT_TRUE(dialog) << "no probe: the connected service is known";
  EXPECT_EQ(dialog->name, "Restart the terminal service?");
  EXPECT_EQ(rig.bench().dialogs().restart_prompt()->pid, first);
  w.key("enter");
  EXPECT_FALSE(w.find("#restart-dialog"));
  const bool restarted = test_support::wait_until(
      [&] {
        rig.pump();
        const auto now = pid();
        return now && *now != first;
      },
      120s);
  EXPECT_TRUE(restarted) << "still connected to " << first;
  // The hub ends before the service, so nothing starts it again.
  rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { wb.hub().stop(); });
  service.end_service();
}

// The question asked from Settings and answered: the keys are back in the
// settings sheet, whose Escape closes it at once, with no click.
TEST(RestartFromSettings, TheAnsweredQuestionGivesTheKeysBackToSettings) {
  testing::WorkbenchRig rig;
  host_client::testing::LocalServiceFixture service(rig.dir.path());
  rig.open({.window_keys = true, .canvas_keys = true, .daemon = KORVALED_PROGRAM});
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        rig.pump();
        return rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { return wb.hub().service_pid(); })
            .has_value();
      },
      90s));
  auto& w = *rig.window;
  w.window().dispatch_action(actions::OpenSettings{});
  rig.t.advance(300ms);
  rig.t.run_until_parked();
  const auto settings = w.find("#settings-sheet");
  ASSERT_TRUE(settings);
  rig.bench().sheets().get<settings::SettingsSheet>().update(
      rig.t.app(), [](settings::SettingsSheet&, settings::SettingsSheet::Cx& cx) {
        cx.emit(settings::SettingsEvent::RestartService);
      });
  rig.t.run_until_parked();
  ASSERT_TRUE(w.find("#restart-dialog"));
  w.key("escape");
  ASSERT_FALSE(w.find("#restart-dialog"));
  rig.t.run_until_parked();
  EXPECT_TRUE(w.window().contains_focused(w.find("#settings-sheet")->focus)) << "the keys are not in Settings";
  w.key("escape");
  rig.t.advance(300ms);
  rig.t.run_until_parked();
  EXPECT_FALSE(w.find("#settings-sheet")) << "Escape did not close Settings";
  rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { wb.hub().stop(); });
  service.end_service();
}

}  // namespace
}  // namespace korvale_desktop::workbench
