// The accounts sheet in the main window: closed at start, opened by the
// canvas surface on show (also after the canvas was opened anew), drawn
// over the window and closed with Escape.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;

struct Bench : testing::WorkbenchRig {
  Bench() { open(); }
  void ask(const gui::Handle<canvas::surface::CanvasSurface>& surface) {
    surface.update(t.app(), [](canvas::surface::CanvasSurface&, auto& cx) { cx.emit(canvas::surface::OpenAgentAccounts{}); });
    t.run_until_parked();
  }
  bool sheet_shown() { return window->find("#agent-accounts-sheet").has_value(); }
};

TEST(WorkbenchAccountsSheet, TheCanvasOnShowOpensItOverTheWindow) {
  Bench b;
  const auto first = b.wb.read(b.t.app()).canvas_surface();
  ASSERT_TRUE(first);
  EXPECT_FALSE(b.sheet_shown());
  b.ask(first);
  ASSERT_TRUE(b.sheet_shown());
  // A full-window layer above the frame, with the keyboard in the sheet:
  // the window's own keys are off while it is up.
  const auto panel = b.window->find("#agent-accounts-sheet");
  EXPECT_TRUE(b.window->window().contains_focused(panel->focus));
  const bool sidebar = b.wb.read(b.t.app()).sidebar().visible();
  b.window->key("ctrl-b");
  EXPECT_EQ(b.wb.read(b.t.app()).sidebar().visible(), sidebar);
  b.window->key("escape");
  b.t.advance(200ms);
  EXPECT_FALSE(b.sheet_shown());

  // The canvas read anew has a surface of its own, which opens it; the old
  // one no longer does.
  b.wb.update(b.t.app(), [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); });
  b.t.run_until_parked();
  const auto second = b.wb.read(b.t.app()).canvas_surface();
  ASSERT_FALSE(second == first);
  b.ask(first);
  EXPECT_FALSE(b.sheet_shown());
  b.ask(second);
  EXPECT_TRUE(b.sheet_shown());
}

}  // namespace
}  // namespace korvale_desktop::workbench
