/*
 * Runs the UI start of the main window on a headless platform and checks what it takes hold of and
 * gives back. Rig makes a fresh state folder and the inputs for it, start_ui consumes those
 * inputs, and each start test then looks at the folder's lock, the session marker file and the
 * platform's quit request. The queues move only when a test calls run_until_parked, so effects of
 * opening or closing a window are checked after that call. The activation test needs no rig and
 * compares notice texts alone.
 */
#include <gtest/gtest.h>

#include <future>

#include "diag/session_marker.h"
#include "korvale-desktop/single_instance/single_instance.h"
#include "korvale-desktop/window/activation.h"
#include "korvale-desktop/window/ui_start.h"
#include "korvale-desktop/workbench/actions.h"
#include "platform/gui/testing/testing.h"
#include "store/lock.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::window {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

TEST(Activation, NoticesQuoteOnlyPlausibleVersions) {
  EXPECT_EQ(version_notice("0.1.30", "0.1.30"), std::nullopt);
  EXPECT_EQ(version_notice("0.2.0", "0.1.30"),
            "Korvale 0.2.0 was opened while 0.1.30 is running. Quit Korvale and open it again to use 0.2.0.");
  const std::string generic =
      "Another version of Korvale was opened while 0.1.30 is running. Quit Korvale and open it again to use it.";
  // An empty text, one with a space, one of 41 characters and one with a semicolon are all left
  // out of the notice, which then speaks of "another version".
  for (std::string v : {std::string(), std::string("1 2"), std::string(41, '1'), std::string("1;rm")}) {
    EXPECT_EQ(version_notice(v, "0.1.30"), generic) << v;
  }
  // 40 characters are still quoted while the 41 above were not, which pins the length limit from
  // both sides.
  const std::string forty(40, '9');
  EXPECT_EQ(version_notice(forty, "0.1.30"), "Korvale " + forty + " was opened while 0.1.30 is running. Quit Korvale "
                                             "and open it again to use " + forty + ".");
}

// The UI start on the headless platform over a fresh state folder.
struct Rig {
  // Members are destroyed in reverse order, so the folder outlives the app and the writer that
  // work in it.
  TempDir dir;
  gui::testing::TestApp t;
  std::shared_ptr<store::DocumentWriter> writer;

  // Call it once per rig: it replaces the rig's writer and starts a session marker in the folder.
  // With `with_instance` it also takes the single instance lock, which locked() then sees.
  UiInputs inputs(bool with_instance) {
    auto started = store::DocumentWriter::start(1ms);
    writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
    ui_kit::icon::Assets::install(t.app());
    UiInputs in;
    in.version = "0.1.30";
    in.workbench.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
    in.workbench.writer = writer;
    // Nothing exists at this path in the fresh folder, so no service can be launched from it.
    in.workbench.hub.daemon_path = dir / "no-such-korvaled";
    in.marker->marker.emplace(diag::SessionMarker::start(dir.path(), "0.1.30").marker);
    if (with_instance) {
      auto outcome = single_instance::start(dir.path(), "0.1.30");
      // Any outcome other than First leaves `instance` empty, so a test that depends on the lock
      // has to check for it.
      if (outcome && std::holds_alternative<single_instance::First>(*outcome)) {
        in.instance = std::move(std::get<single_instance::First>(*outcome).instance);
      }
    }
    return in;
  }
  // Probes by trying to take the lock, so any failure to acquire counts as locked. A lock won here
  // is a temporary dropped at the end of the expression.
  bool locked() { return !store::WorkspaceLock::acquire(single_instance::Files::in(dir.path()).lock); }
  bool marker_left() { return std::filesystem::exists(dir / std::string(diag::kSessionMarkerFile)); }
};

TEST(UiStart, AWindowThatCannotOpenReleasesTheLockAndInstallsNothing) {
  Rig rig;
  auto in = rig.inputs(true);
  ASSERT_TRUE(in.instance);
  ASSERT_TRUE(rig.locked());
  // Has to be set before start_ui, which opens the window.
  rig.t.platform().refuse_windows = "no display here";
  auto ui = start_ui(rig.t.app(), std::move(in));
  ASSERT_FALSE(ui);
  EXPECT_EQ(ui.error(), "no display here");
  EXPECT_FALSE(rig.locked());
  EXPECT_TRUE(rig.marker_left());  // the next start hears of it
  // False means that nothing handled Quit: the failed start left no handler behind.
  EXPECT_FALSE(rig.t.app().dispatch_global_action(actions::Quit{}));
}

TEST(UiStart, QuitSavesFinishesOnceAndLeavesTheWindowToClose) {
  Rig rig;
  auto ui = start_ui(rig.t.app(), rig.inputs(true));
  ASSERT_TRUE(ui) << ui.error();
  rig.t.run_until_parked();
  EXPECT_TRUE(rig.locked());
  EXPECT_EQ(gui::testing::find(*ui->window, "#title-bar")->name, "Canvas Home in workspace Home");
  ASSERT_TRUE(rig.marker_left());

  EXPECT_TRUE(rig.t.app().dispatch_global_action(actions::Quit{}));
  EXPECT_TRUE(rig.t.platform().quit_requested());
  EXPECT_FALSE(rig.marker_left());
  // The registry made at start is on disk: the pending save flushed it.
  EXPECT_NE(test_support::read_text(rig.dir / "workspace-groups.json").find("\"Home\""), std::string::npos);

  // Closing the window afterwards finishes nothing twice and lets it close.
  diag::SessionMarker::start(rig.dir.path(), "other");  // a marker that is not ours
  ui->window->close();
  rig.t.run_until_parked();
  // Finishing a second time would have removed this marker as the first one was removed, so its
  // presence shows that closing did not finish again.
  EXPECT_TRUE(rig.marker_left());
  // The lock comes free with the activation, while the rest of `ui` is still alive.
  ui->activation.reset();
  EXPECT_FALSE(rig.locked());
}

TEST(UiStart, ClosingTheWindowFinishesTheSession) {
  Rig rig;
  auto ui = start_ui(rig.t.app(), rig.inputs(false));
  ASSERT_TRUE(ui) << ui.error();
  EXPECT_FALSE(ui->activation);  // no instance: no activation task
  rig.t.run_until_parked();
  // No Quit is dispatched here: closing the window alone has to remove the marker and ask the
  // platform to quit.
  ui->window->close();
  rig.t.run_until_parked();
  EXPECT_FALSE(rig.marker_left());
  EXPECT_TRUE(rig.t.platform().quit_requested());
}

TEST(UiStart, ALaterCopyBringsTheWindowForwardWithANoticeForAnotherVersion) {
  Rig rig;
  auto ui = start_ui(rig.t.app(), rig.inputs(true));
  ASSERT_TRUE(ui) << ui.error();
  rig.t.run_until_parked();
  // The second start runs on its own thread because this one has to keep running the UI queue that
  // answers it.
  auto later = std::async(std::launch::async, [&] { return single_instance::start(rig.dir.path(), "0.2.0"); });
  // The activation reaches the UI thread through its queue.
  ASSERT_TRUE(test_support::wait_until([&] {
    rig.t.run_until_parked();
    // A wait of zero only polls, so the loop gets back to running the queue.
    return later.wait_for(0s) == std::future_status::ready;
  }));
  auto outcome = later.get();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<single_instance::Activated>(*outcome));
  // The open canvas shows the notice.
  const auto& view = ui->workbench.read(rig.t.app()).canvas_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->notice(),
            "Korvale 0.2.0 was opened while 0.1.30 is running. Quit Korvale and open it again to use 0.2.0.");
}

}  // namespace
}  // namespace korvale_desktop::window
