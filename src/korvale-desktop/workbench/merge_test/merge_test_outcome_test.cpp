// A merge test's outcome without a report only tells, on the canvas's layer
// notice; no note lands on the canvas on show. Over a fake of the canvas
// on show: no canvas is made.
#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/workbench/faces/testing/fake_shown_canvas.h"
#include "korvale-desktop/workbench/merge_test/merge_test_run.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

namespace merge = layer_review::merge;

// Both cases take merge_test_done's early returns, which come before it reads the report or sends
// to the statistics worker. That is why the deps below can leave `stats` unset; a case with a
// report would go through that null pointer.
TEST(MergeTestOutcome, AnOutcomeWithoutAReportIsTheLayerNoticeAlone) {
  struct Case {
    const char* name;
    MergeTestOutcome outcome;
    std::string notice;
  };
  // The first case is an empty outcome, the second an outcome that holds an error. For the error,
  // merge_test_done puts "Test the merge: " in front of the error's own text.
  const std::vector<Case> cases = {
      {"no result", std::nullopt, "The merge test ended without a result"},
      {"refused", std::unexpected(merge::MergeError::refused(merge::MergeError::Refused::Kind::NotReady)),
       "Test the merge: only a task layer that is ready can be tested"},
  };
  gui::testing::TestApp t;
  test_support::TempDir dir;
  auto [hub, jobs] = machines::terminal_hub::TerminalHub::inner(dir.path(), "desktop", [] {});
  const model::registry::VirtualCanvas entry{.id = "c1", .name = "Canvas", .storage_id = "ws", .storage_canvas_id = "c1"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so the comparison with a one-element list also proves that no
    // second notice was sent.
    testing::FakeShownCanvas shown;
    shown.entry = entry;
    shown.shown_document.emplace();
    MergeTestRun run({.state_dir = dir.path(),
                      .hub = hub,
                      .slot = std::make_shared<canvas::merge_test::Slot>(),
                      .port = std::make_shared<MergeTestPort>(),
                      .shown = shown,
                      .while_open = [](gui::App& app, std::function<void(gui::App&)> fn) { fn(app); }});
    // Called directly, with no claimed slot and no test thread.
    run.merge_test_done(c.outcome, ::layers::Layers(dir.path(), "ws", "c1", dir.path().string()), entry, t.app());
    EXPECT_EQ(shown.layer_notices, std::vector<std::string>{c.notice});
    EXPECT_TRUE(shown.result_notes.empty());
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench
