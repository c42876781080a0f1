// The roles sheet in the main window: the workbench opens it when the
// canvas surface on show asks for the roles, and draws it over the window.
#include "korvale-desktop/testing/workbench_rig.h"
#include "korvale-desktop/crew/roles/sheet/roles_sheet.h"

#include <gtest/gtest.h>

#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/workbench/window/ui_start.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
using crew::roles::RolesSheet;

// A workbench in a headless window over a fresh state folder, its hub
// pointed at a service that does not exist.
struct Rig : testing::WorkbenchRig {
  Rig() { open(); }
  // What the canvas surface's context menu does.
  void ask(bool new_role) {
    const auto surface = wb.read(t.app()).canvas_surface();
    ASSERT_TRUE(surface);
    surface.update(t.app(), [&](canvas::surface::CanvasSurface&, gui::Cx<canvas::surface::CanvasSurface>& cx) {
      cx.emit(canvas::surface::OpenRoles{.new_role = new_role});
    });
    t.run_until_parked();
  }
  const RolesSheet& sheet() { return wb.read(t.app()).sheets().get<RolesSheet>().read(t.app()); }
};

TEST(RolesSheetInTheWindow, OpensWhenTheCanvasAsksForTheRoles) {
  Rig rig;
  EXPECT_FALSE(rig.window->find("#roles-sheet"));

  rig.ask(false);
  const auto shown = rig.window->find("#roles-sheet");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->focused);
  EXPECT_EQ(shown->name, "Agent roles");
  EXPECT_EQ(rig.window->find("#role-Builder")->name, "Builder, built in");
  EXPECT_FALSE(rig.sheet().editing());
  // Keys of the window behind it do not reach it: Ctrl+B leaves the
  // sidebar alone while the sheet is up.
  rig.window->key("ctrl-b");
  EXPECT_TRUE(rig.wb.read(rig.t.app()).sidebar().visible());

  rig.window->key("escape");
  rig.t.advance(200ms);
  EXPECT_FALSE(rig.window->find("#roles-sheet"));

  // A canvas read again has a new surface, which is followed too; "New
  // role…" opens straight into the form with the keyboard in the name.
  rig.wb.update(rig.t.app(), [](Workbench& wb, gui::Cx<Workbench>& cx) { wb.reopen_canvas(cx); });
  rig.t.run_until_parked();
  rig.ask(true);
  EXPECT_EQ(rig.sheet().editing(), RolesSheet::Editing{});
  EXPECT_TRUE(rig.window->find("#text-field")->focused);
  EXPECT_EQ(rig.window->find("#roles-save")->name, "Add");
}

}  // namespace
}  // namespace korvale_desktop::workbench
