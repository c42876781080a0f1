#include <gtest/gtest.h>

#include <future>

#include "build_info/build_info.h"
#include "diag/session_marker.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"
#include "korvale-desktop/desk/single_instance/single_instance.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/window/activation.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/window/window_icon.h"
#include "platform/gui/testing/testing.h"
#include "store/lock.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench::window {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

TEST(Activation, NoticesQuoteOnlyPlausibleVersions) {
  EXPECT_EQ(version_notice("0.1.30", "0.1.30"), std::nullopt);
  EXPECT_EQ(version_notice("0.2.0", "0.1.30"),
            "Korvale 0.2.0 was opened while 0.1.30 is running. Quit Korvale and open it again to use 0.2.0.");
  const std::string generic =
      "Another version of Korvale was opened while 0.1.30 is running. Quit Korvale and open it again to use it.";
  for (std::string v : {std::string(), std::string("1 2"), std::string(41, '1'), std::string("1;rm")}) {
    EXPECT_EQ(version_notice(v, "0.1.30"), generic) << v;
  }
  const std::string forty(40, '9');
  EXPECT_EQ(version_notice(forty, "0.1.30"), "Korvale " + forty + " was opened while 0.1.30 is running. Quit Korvale "
                                             "and open it again to use " + forty + ".");
}

// The UI start on the headless platform over a fresh state folder.
struct Rig {
  TempDir dir;
  gui::testing::TestApp t;
  std::shared_ptr<store::DocumentWriter> writer;

  UiInputs inputs(bool with_instance) {
    auto started = store::DocumentWriter::start(1ms);
    writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
    ui_kit::icon::Assets::install(t.app());
    UiInputs in;
    in.version = "0.1.30";
    in.workbench.root = store::StateRoot{dir.path(), store::RootOrigin::CommandLine};
    in.workbench.writer = writer;
    in.workbench.hub.daemon_path = dir / "no-such-korvaled";
    in.marker->marker.emplace(diag::SessionMarker::start(dir.path(), "0.1.30").marker);
    if (with_instance) {
      auto outcome = desk::single_instance::start(dir.path(), "0.1.30");
      if (outcome && std::holds_alternative<desk::single_instance::First>(*outcome)) {
        in.instance = std::move(std::get<desk::single_instance::First>(*outcome).instance);
      }
    }
    return in;
  }
  bool locked() { return !store::WorkspaceLock::acquire(desk::single_instance::Files::in(dir.path()).lock); }
  bool marker_left() { return std::filesystem::exists(dir / std::string(diag::kSessionMarkerFile)); }
};

TEST(UiStart, AWindowThatCannotOpenReleasesTheLockAndInstallsNothing) {
  Rig rig;
  auto in = rig.inputs(true);
  ASSERT_TRUE(in.instance);
  ASSERT_TRUE(rig.locked());
  rig.t.platform().refuse_windows = "no display here";
  auto ui = start_ui(rig.t.app(), std::move(in));
  ASSERT_FALSE(ui);
  EXPECT_EQ(ui.error(), "no display here");
  EXPECT_FALSE(rig.locked());
  EXPECT_TRUE(rig.marker_left());  // the next start hears of it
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
  EXPECT_TRUE(rig.marker_left());
  ui->activation.reset();
  // A program the hub was starting at that moment holds a copy of the lock
  // until its exec closes it.
  EXPECT_TRUE(test_support::wait_until([&] { return !rig.locked(); }));
}

// The main window opens with the program's own icon; bytes that are no
// picture give none and one warning, and the window still opens.
TEST(UiStart, TheWindowOpensWithTheBuiltInIcon) {
  Rig rig;
  auto ui = start_ui(rig.t.app(), rig.inputs(false));
  ASSERT_TRUE(ui) << ui.error();
  const auto windows = rig.t.platform().windows();
  ASSERT_FALSE(windows.empty());
  const auto& icon = windows.front()->icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 128);
  EXPECT_EQ(icon->height, 128);
  ASSERT_EQ(icon->frames.size(), 1u);
  // Its corners are clear and its middle is not: a picture, not a block.
  EXPECT_EQ(icon->frames[0][0] >> 24, 0u);
  EXPECT_EQ(icon->frames[0][64 * 128 + 64] >> 24, 0xffu);

  const unsigned char not_png[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  EXPECT_EQ(window_icon(not_png), nullptr);
}

TEST(UiStart, ClosingTheWindowFinishesTheSession) {
  Rig rig;
  auto ui = start_ui(rig.t.app(), rig.inputs(false));
  ASSERT_TRUE(ui) << ui.error();
  EXPECT_FALSE(ui->activation);  // no instance: no activation task
  rig.t.run_until_parked();
  ui->window->close();
  rig.t.run_until_parked();
  EXPECT_FALSE(rig.marker_left());
  EXPECT_TRUE(rig.t.platform().quit_requested());
}

// The session's telemetry with every consent given: the heartbeat of the
// unclean session before, the first window's event and the clean end's
// heartbeat; with an organisation's cap at "off", neither heartbeat and no
// event, and a "heartbeat" cap keeps the heartbeats only.
TEST(UiStart, TheSessionQueuesItsHeartbeatsAndTheFirstWindowsEventAsThePolicyAllows) {
  struct Case {
    std::optional<entitlement::TelemetryCap> cap;
    std::size_t beats;
    std::size_t events;
  };
  const Case cases[] = {{std::nullopt, 2, 1}, {entitlement::TelemetryCap::Heartbeat, 2, 0},
                        {entitlement::TelemetryCap::Off, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap ? static_cast<int>(*c.cap) : -1);
    Rig rig;
    ASSERT_TRUE(::telemetry::save_consent(rig.dir.path(), {.usage = true, .heartbeat = true}));
    auto in = rig.inputs(false);
    // The run's policy and the telemetry that asks it, as start-up makes them.
    in.workbench.telemetry = std::make_shared<cloud::telemetry::Telemetry>(
        [policy = in.workbench.policy] { return policy->effective().telemetry_cap(); });
    in.workbench.policy->publish(entitlement::Effective{.org = entitlement::OrgPolicy{.max_telemetry = c.cap}});
    cloud::telemetry::set_up(*in.workbench.telemetry, rig.dir.path(), "0.1.30", {.unclean_version = "0.1.29"});
    auto ui = start_ui(rig.t.app(), std::move(in));
    ASSERT_TRUE(ui) << ui.error();
    rig.t.run_until_parked();
    EXPECT_TRUE(rig.t.app().dispatch_global_action(actions::Quit{}));
    ui->window->close();  // finishes nothing twice
    rig.t.run_until_parked();

    ::telemetry::Recorder queues = cloud::telemetry::recorder_for(rig.dir.path(), {}, "0.1.30");
    const auto beats = queues.pending_heartbeats();
    ASSERT_EQ(beats.size(), c.beats);
    if (c.beats > 0) {
      EXPECT_EQ(beats[0].version, ::telemetry::version_numbers("0.1.29"));
      EXPECT_FALSE(beats[0].clean_exit);
      EXPECT_EQ(beats[1].version, ::telemetry::version_numbers(build_info::version()));
      EXPECT_TRUE(beats[1].clean_exit);
    }
    const auto events = queues.pending();
    ASSERT_EQ(events.size(), c.events);
    if (c.events > 0) {
      EXPECT_EQ(events[0].event.name, "app_started");
      ASSERT_EQ(events[0].event.fields.size(), 1u);
      EXPECT_EQ(events[0].event.fields[0].first, "cold_start_ms");
    }
  }
}

TEST(UiStart, TheStartEventCountsWholeMillisecondsSinceTelemetryWasSetUp) {
  const auto at = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  struct Case {
    std::optional<std::chrono::steady_clock::time_point> started;
    std::string ms;
  };
  const Case cases[] = {
      {std::nullopt, "0"},
      {at - 1500us, "1"},
      {at, "0"},
      {at + 5ms, "0"},  // a start after now
      {at - std::chrono::hours(24 * 60), "4294967295"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app_started(c.started, at),
              (::telemetry::Event{.name = "app_started", .fields = {{"cold_start_ms", c.ms}}}))
        << c.ms;
  }
}

TEST(UiStart, ALaterCopyBringsTheWindowForwardWithANoticeForAnotherVersion) {
  Rig rig;
  auto ui = start_ui(rig.t.app(), rig.inputs(true));
  ASSERT_TRUE(ui) << ui.error();
  rig.t.run_until_parked();
  auto later = std::async(std::launch::async, [&] { return desk::single_instance::start(rig.dir.path(), "0.2.0"); });
  // The activation reaches the UI thread through its queue.
  ASSERT_TRUE(test_support::wait_until([&] {
    rig.t.run_until_parked();
    return later.wait_for(0s) == std::future_status::ready;
  }));
  auto outcome = later.get();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<desk::single_instance::Activated>(*outcome));
  // The open canvas shows the notice.
  const auto& view = ui->workbench.read(rig.t.app()).canvas_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->notice().text(),
            "Korvale 0.2.0 was opened while 0.1.30 is running. Quit Korvale and open it again to use 0.2.0.");
}

}  // namespace
}  // namespace korvale_desktop::workbench::window
