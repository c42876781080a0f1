// The restart dialog of the main window: built while the workbench holds a
// restart question, answered with its buttons or keys, and the answer
// carried to the hub's worker. The hub here finds no service program, so
// its worker waits between attempts, where it takes an end job: its program
// starts and ends at once without ever answering.
#include <gtest/gtest.h>

#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/canvas_surface/actions.h"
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
    wb.update(t.app(), [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.ask_restart(prompt, window->window(), cx); });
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
  EXPECT_FALSE(rig.bench().restart_prompt());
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
  EXPECT_FALSE(rig.bench().restart_prompt());
  // The worker took the end job: no service holds the lock, so it says the
  // service had stopped, and the open canvas shows it.
  const bool told = test_support::wait_until(
      [&] {
        rig.t.advance(20ms);
        rig.t.run_until_parked();
        const auto& view = rig.bench().canvas_view();
        return view && view->notice() == "The terminal service had already stopped; starting a new one";
      },
      90s);
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace korvale_desktop::workbench
