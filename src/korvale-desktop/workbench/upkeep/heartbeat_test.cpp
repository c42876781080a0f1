// The window's heartbeat on the test app's fake clock.
#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

// A workbench in a headless window over a fresh state folder, its hub
// pointed at a service that does not exist.
struct Rig : testing::WorkbenchRig {
  Rig() { open({.window_keys = false}); }
  // Failures as the write-reports thread leaves them; no wake-up, so only
  // the heartbeat can see them.
  void failed(const std::string& name, std::optional<std::string> error) {
    std::lock_guard lock(failures->mu);
    if (error) {
      failures->by_path[dir / name] = *error;
    } else {
      failures->by_path.erase(dir / name);
    }
  }
  void period() {
    t.advance(500ms);
    t.run_until_parked();
  }
  std::string status() { return window->find("#status-bar")->name; }
};

TEST(WorkbenchHeartbeat, TheSmallestFailingPathIsShownUntilEveryWriteWentThrough) {
  Rig rig;
  rig.period();
  EXPECT_EQ(rig.bench().upkeep().save_failure_notice(), std::nullopt);
  rig.failed("b.json", "disk full");
  rig.failed("a.json", "read-only file system");
  EXPECT_EQ(rig.bench().upkeep().save_failure_notice(), std::nullopt) << "seen at the next period only";
  rig.period();
  EXPECT_EQ(rig.bench().upkeep().save_failure_notice(), "Workspace was not saved: read-only file system");
  EXPECT_EQ(rig.status(), "Workspace was not saved: read-only file system");
  rig.failed("a.json", std::nullopt);
  rig.period();
  EXPECT_EQ(rig.bench().upkeep().save_failure_notice(), "Workspace was not saved: disk full");
  rig.failed("b.json", std::nullopt);
  rig.period();
  EXPECT_EQ(rig.bench().upkeep().save_failure_notice(), std::nullopt);
  EXPECT_EQ(rig.status(), "No agents running");
}

TEST(WorkbenchHeartbeat, ClosedCanvasPlansWaitForTheLocalHubToConnect) {
  Rig rig;
  EXPECT_TRUE(rig.bench().upkeep().plans_pending());
  for (int i = 0; i < 4; ++i) rig.period();
  // The service named does not exist: the hub never connects.
  EXPECT_TRUE(rig.bench().upkeep().plans_pending());
}

// A policy published while a canvas is open reaches its bridge at the next
// period, without any change on the canvas.
TEST(WorkbenchHeartbeat, APublishedPolicyReachesTheOpenCanvasesBridge) {
  Rig rig;
  rig.period();
  const auto recorded = [&] {
    const auto& view = rig.bench().canvas_view();
    std::optional<bool> forbidden;
    if (!view) return forbidden;
    stage_of(view->home_news()).topologies().with([&](auto& topologies) {
      if (auto it = topologies.find(view->layers().key()); it != topologies.end()) {
        forbidden = it->second.topology.forbid_raw_input;
      }
    });
    return forbidden;
  };
  ASSERT_EQ(recorded(), false);
  rig.bench().policy()->publish({.org = entitlement::OrgPolicy{.forbid_raw_input = true}});
  EXPECT_EQ(recorded(), false) << "seen at the next period only";
  rig.period();
  EXPECT_EQ(recorded(), true);
}

TEST(WorkbenchHeartbeat, TheTaskEndsWithTheWorkbench) {
  auto rig = std::make_unique<Rig>();
  rig->period();
  rig->window.reset();
  rig->wb = {};
  rig->t.run_until_parked();
  rig->t.advance(2s);  // a period after the workbench went runs nothing
  rig->t.run_until_parked();
}

}  // namespace
}  // namespace korvale_desktop::workbench
