// The restart dialog of the main window: built while the workbench holds a
// restart question, answered with its buttons or keys, and the answer
// carried to the hub's worker. The hub here finds no service program, so
// its worker waits between attempts, where it takes an end job: its program
// starts and ends at once without ever answering.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas_surface/actions.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

struct Rig {
  test_support::TempDir dir;
  gui::testing::TestApp t;
  gui::Handle<Workbench> wb;
  std::optional<gui::testing::TestWindow> window;

  Rig() {
    auto started = store::DocumentWriter::start(1ms);
    ui_kit::icon::Assets::install(t.app());
    canvas_surface::bind_keys(t.app());
    WorkbenchArgs args;
    args.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
    args.writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
    args.hub.daemon_path = "/bin/true";
    window.emplace(t.open_window({1440, 900}, [&](gui::Window& w, gui::App& app) {
      wb = app.create<Workbench>(w, std::move(args));
      return gui::AnyView(wb);
    }));
    t.run_until_parked();
  }
  ~Rig() {
    wb.update(t.app(), [](Workbench& wb, gui::Cx<Workbench>&) { wb.hub().stop(); });
  }
  void ask(RestartPrompt prompt) {
    wb.update(t.app(), [&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.ask_restart(prompt, window->window(), cx); });
    t.run_until_parked();
  }
  const Workbench& bench() { return wb.read(t.app()); }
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
