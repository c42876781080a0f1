// The statistics sheet in the main window: closed at start, opened by the
// window's "Usage statistics" action for the project on show, drawn over
// the window with the keyboard in it, and closed with Escape.
#include <gtest/gtest.h>

#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

TEST(WorkbenchStatsSheet, TheActionOpensItForTheProjectOnShow) {
  testing::WorkbenchRig rig;
  rig.open();
  auto& w = *rig.window;
  EXPECT_FALSE(w.find("#stats-sheet"));
  const auto project = rig.wb.read(rig.t.app()).current_project();
  ASSERT_TRUE(project);
  EXPECT_EQ(project->name, "Home");

  w.window().dispatch_action(actions::OpenStatistics{});
  rig.t.run_until_parked();
  const auto panel = w.find("#stats-sheet");
  ASSERT_TRUE(panel);
  EXPECT_TRUE(w.window().contains_focused(panel->focus));
  EXPECT_EQ(w.find("#stats-scope-0")->name, "Home");
  EXPECT_FALSE(rig.wb.read(rig.t.app()).sheets().get<statistics::sheet::StatsSheet>().read(rig.t.app()).all_projects);

  w.key("escape");
  rig.t.advance(200ms);
  EXPECT_FALSE(w.find("#stats-sheet"));
}

}  // namespace
}  // namespace korvale_desktop::workbench
