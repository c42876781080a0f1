// What the hub refuses before any browser is started.
#include <gtest/gtest.h>

#include <filesystem>

#include "portals/hub.h"
#include "test_support/test_support.h"

namespace portals {
namespace {

using Op = bridge_wire::portal::PortalOp;

// A "browser" that only leaves a mark that it was started.
struct MarkingBrowser {
  // Declared first because the two paths below are initialized from it, and members are
  // initialized in order of declaration.
  test_support::TempDir dir;
  std::filesystem::path program = dir / "browser";
  std::filesystem::path mark = dir / "started";
  MarkingBrowser() {
    // Exits with 1 after leaving the mark, so a launch is both visible and bound to fail.
    test_support::write_file(program, "#!/bin/sh\ntouch '" + mark.string() + "'\nexit 1\n");
    // Without the execute permission the script could not run, and a missing mark would prove
    // nothing.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  bool started() const { return std::filesystem::exists(mark); }
};

// The refusal depends on the operation alone: it is the same for an agent and for a person, and
// with or without an address.
TEST(PortalRefusals, DeviceOperationsAreRefusedWithoutABrowser) {
  MarkingBrowser browser;
  PortalHub hub(browser.dir / "profile", browser.program);
  using S = bridge_wire::portal::PortalSelector;
  const std::pair<Op, std::string_view> cases[] = {
      {Op::Button{}, "button"},
      {Op::Launch{"app"}, "launch"},
      {Op::Terminate{"app"}, "terminate"},
      {Op::Swipe{S::Point{1, 2}, S::Point{3, 4}}, "swipe"},
      {Op::Boot{}, "boot"},
      {Op::Shutdown{}, "shutdown"},
      {Op::Adb{{"devices"}}, "adb"},
  };
  for (const auto& [op, name] : cases) {
    for (bool as_agent : {true, false}) {
      auto result = hub.run_as("w:c:1", "https://example.com/", op, as_agent);
      ASSERT_FALSE(result) << name;
      EXPECT_EQ(result.error(), PortalError::invalid(std::string(name) + " is not available on a browser portal"));
    }
  }
  EXPECT_EQ(hub.run_as("w:c:1", "", Op::Swipe{}, true).error().message, "swipe is not available on a browser portal");
  EXPECT_FALSE(browser.started());
  EXPECT_FALSE(hub.frame("w:c:1", 70, 640));
}

// The portal's own page counts as a tab although no record exists for it. Indexes start at 0 but
// messages count from 1, so closing index 3 reports "tab 4".
TEST(PortalRefusals, TabRequestsOnAPortalWithoutTabsNeedNoBrowser) {
  MarkingBrowser browser;
  PortalHub hub(browser.dir / "profile", browser.program);
  auto listed = hub.run_as("w:c:1", "", Op::Tabs{}, true);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->get_if<bridge_wire::portal::PortalReply::Text>()->text, "1 tab (this portal's own page)");
  EXPECT_EQ(hub.run_as("w:c:1", "", Op::TabSelect{1}, true).error(), PortalError::invalid("the portal has 1 tab"));
  EXPECT_EQ(hub.run_as("w:c:1", "", Op::TabClose{0}, true).error(),
            PortalError::invalid("the first tab is the portal's own page: close the portal to close it"));
  EXPECT_EQ(hub.run_as("w:c:1", "", Op::TabClose{3}, true).error(), PortalError::invalid("there is no tab 4"));
  // Index 0 is already shown, so selecting it succeeds and leaves the list of extra tabs empty.
  auto own = hub.run_as("w:c:1", "", Op::TabSelect{0}, true);
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, bridge_wire::portal::PortalReply{bridge_wire::portal::PortalReply::Done{}});
  EXPECT_TRUE(hub.tabs("w:c:1").tabs.empty());
  EXPECT_FALSE(browser.started());
}

// Nothing is open or waiting, so these calls answer empty, false or not found, and even shutdown
// starts nothing.
TEST(PortalRefusals, PopupsAndClosingWithoutPagesAnswerQuietly) {
  MarkingBrowser browser;
  PortalHub hub(browser.dir / "profile", browser.program);
  hub.set_separate("w:c:1#t2", true);
  EXPECT_TRUE(hub.take_popups("w:c:1").empty());
  EXPECT_EQ(hub.adopt("w:c:2", "ABC").error(), PortalError::not_found("no popup ABC is waiting"));
  EXPECT_FALSE(hub.closed_itself("w:c:2"));
  EXPECT_FALSE(hub.close("w:c:1"));
  hub.shutdown();
  EXPECT_FALSE(browser.started());
}

// Info needs a page, so here a launch is really tried.
TEST(PortalRefusals, ABrowserThatCannotStartIsAFailureNotAStoredState) {
  MarkingBrowser browser;
  PortalHub hub(browser.dir / "profile", browser.program);
  auto result = hub.run_as("w:c:1", "", Op::Info{}, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, PortalError::Kind::Failed);
  // Tells a failed launch apart from a refusal made before it.
  EXPECT_TRUE(browser.started());
  // The failed opening left no page behind to take a frame from.
  EXPECT_FALSE(hub.frame("w:c:1", 70, 640));
}

}  // namespace
}  // namespace portals
