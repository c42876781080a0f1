// F6 and Shift+F6 over the window's regions as they are on show: the
// sidebar, the canvas, the welcome card of an empty canvas, the tool bar and
// the usage chip, wrapping at both ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {
namespace {

struct Rig : testing::WorkbenchRig {
  Rig() { open(); }

  // The region that holds the keyboard, by the element that draws it.
  std::string region() {
    auto& w = *window;
    for (const char* id : {"#usage-chip", "#toolbar", "#welcome", "#sidebar", "#canvas"}) {
      const auto found = w.find(id);
      if (found && found->focus != 0 && w.window().contains_focused(found->focus)) return id;
    }
    return "nowhere";
  }
  std::string press(std::string_view key) {
    window->key(key);
    t.run_until_parked();
    return region();
  }
};

TEST(Regions, F6StepsThroughEveryRegionOnShowAndWraps) {
  Rig rig;
  ASSERT_TRUE(rig.window->find("#welcome")) << "a new canvas is empty";
  ASSERT_EQ(rig.region(), "#canvas") << "the opened canvas takes the keyboard";
  std::vector<std::string> forward;
  for (int i = 0; i < 5; ++i) forward.push_back(rig.press("f6"));
  EXPECT_EQ(forward, (std::vector<std::string>{"#welcome", "#toolbar", "#usage-chip", "#sidebar", "#canvas"}));
  std::vector<std::string> back;
  for (int i = 0; i < 5; ++i) back.push_back(rig.press("shift-f6"));
  EXPECT_EQ(back, (std::vector<std::string>{"#sidebar", "#usage-chip", "#toolbar", "#welcome", "#canvas"}));
}

TEST(Regions, AHiddenSidebarLeavesTheCycle) {
  Rig rig;
  rig.with([](Workbench& wb, gui::Cx<Workbench>& cx) { wb.sidebar().toggle(cx); });
  ASSERT_FALSE(rig.window->find("#sidebar"));
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(rig.press("f6"));
  // From the canvas the opened canvas gave the keyboard to.
  EXPECT_EQ(seen, (std::vector<std::string>{"#welcome", "#toolbar", "#usage-chip", "#canvas"}));
}

}  // namespace
}  // namespace korvale_desktop::workbench
