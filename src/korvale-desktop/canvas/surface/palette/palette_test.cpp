/*
 * Drives the command palette through a simulated window: shortcuts, typed text and clicks go in,
 * and results are read back from elements such as #command-0, the palette's state, the port's
 * document and the surface's notice. The tests share one fixture that puts a canvas surface around
 * a given document and hands it the keyboard. A typed query narrows the rows, the arrows move the
 * highlight, and Enter or a row click closes the palette and runs the row. The saved-view test
 * skips the palette and passes commands straight to the surface.
 */
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/surface_rig.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::note;
using app_core::fixture::terminal;

// Text fields are switched on in the rig because the tests type queries into the palette's own
// field. The document is taken by value and moved into the base, so a test that wants to look at
// it later goes through the port.
struct Palette : testing::SurfaceRig {
  explicit Palette(model::WorkspaceDocument doc) : SurfaceRig(std::move(doc), {.text_fields = true}) {
    w->click({700, 500});  // the canvas takes the keyboard
  }
  // Reads through the open palette, so it may be called only while one is open; check is_open()
  // first where that is in doubt.
  size_t selected() { return view().palette().current->selected; }
  // Returns a copy, so a test can hold the text while a later command replaces the notice.
  std::optional<std::string> notice() { return view().notice(); }
};

TEST(CommandPalette, CtrlKTypedTitleAndEnterAddNoteAtTheViewCentre) {
  Palette p(canvas());
  p.w->key("ctrl-k");
  ASSERT_TRUE(p.view().palette().is_open());
  ASSERT_TRUE(p.w->find("#command-palette").has_value());
  EXPECT_TRUE(p.w->find("#command-0").has_value());
  p.w->type("New note");
  EXPECT_EQ(p.w->find("#command-0")->name, "New note");
  p.w->key("enter");
  EXPECT_FALSE(p.view().palette().is_open());
  EXPECT_FALSE(p.w->find("#command-palette").has_value());
  // Stops the test here if no node was added, since the next line takes the first one by index.
  ASSERT_EQ(p.port->doc().nodes.size(), 1u);
  const model::StoredNode& added = p.port->doc().nodes[0];
  EXPECT_EQ(added.kind, model::NodeKind::MarkdownNote);
  const auto& c = p.port->controller();
  // The viewport is in screen units and the camera in canvas units, hence the division by zoom: a
  // width of 1400 at zoom 2 shows 700 canvas units, so the centre lies 350 right of the camera.
  // The 180 below is the note's x offset from kind_offset.
  const float cx = c.camera.x + c.viewport_size.width / c.camera.zoom / 2;
  EXPECT_NEAR(added.x, cx - 180, 24);  // the grid snaps the point
  EXPECT_TRUE(p.w->window().is_focused(p.view().focus().canvas().id()));
}

TEST(CommandPalette, ArrowsStopAtTheEndsOfTheShownRowsAndTypingGoesBackToTheTop) {
  Palette p(canvas());
  p.w->key("ctrl-k");
  p.w->key("up");
  EXPECT_EQ(p.selected(), 0u);
  // Twenty presses are more than the twelve rows can take, so the highlight has to stop at index
  // 11 rather than wrap or run on into matches that are not shown.
  for (int i = 0; i < 20; ++i) p.w->key("down");
  EXPECT_EQ(p.selected(), 11u);  // twelve rows are shown of the thirty-odd
  EXPECT_TRUE(p.w->find("#command-11").has_value());
  EXPECT_FALSE(p.w->find("#command-12").has_value());
  p.w->type("zoom");  // three matches
  EXPECT_EQ(p.selected(), 0u);
  // Three matches have indexes 0 to 2, so five presses must stop at 2: the lower end follows the
  // number of matches when there are fewer than twelve.
  for (int i = 0; i < 5; ++i) p.w->key("down");
  EXPECT_EQ(p.selected(), 2u);
}

TEST(CommandPalette, NoMatchShowsALineAndEnterKeepsThePaletteOpen) {
  Palette p(canvas());
  p.w->key("ctrl-k");
  p.w->type("qqzz");
  EXPECT_FALSE(p.w->find("#command-0").has_value());
  // With no rows there is no last index to stop at, so the highlight must stay at 0 instead of
  // counting below it.
  p.w->key("down");
  EXPECT_EQ(p.selected(), 0u);
  p.w->key("enter");
  EXPECT_TRUE(p.view().palette().is_open());
  EXPECT_TRUE(p.port->doc().nodes.empty());
}

TEST(CommandPalette, EscapeAndAClickOutsideCloseWithoutRunning) {
  Palette p(canvas());
  p.w->key("ctrl-k");
  // The query names a command that would add a node, so the empty document at the end shows that
  // neither way of closing ran the highlighted row.
  p.w->type("New terminal");
  p.w->key("escape");
  EXPECT_FALSE(p.view().palette().is_open());
  EXPECT_TRUE(p.w->window().is_focused(p.view().focus().canvas().id()));
  p.w->key("ctrl-k");
  // A fresh palette starts empty.
  EXPECT_EQ(p.w->find("#command-0")->name, "New terminal");
  p.w->type("New terminal");
  p.w->click({700, 700});
  p.t.run_until_parked();
  EXPECT_FALSE(p.view().palette().is_open());
  EXPECT_TRUE(p.port->doc().nodes.empty());
}

TEST(CommandPalette, OpeningAgainKeepsTheQueryAndFocusesTheField) {
  Palette p(canvas());
  p.w->key("ctrl-shift-p");
  p.w->type("zoom");
  // The shortcut is pressed while the palette is already open; a fresh palette would have lost the
  // typed text.
  p.w->key("ctrl-shift-p");
  ASSERT_TRUE(p.view().palette().is_open());
  EXPECT_EQ(p.view().palette().current->field.read(p.t.app()).state.text, "zoom");
}

TEST(CommandPalette, OpensFromAnEnteredTerminalAndGivesItTheKeysBack) {
  Palette p(canvas({terminal(1, "Shell", 96, 96)}));
  p.port->screen(1);
  p.w->key("tab");
  p.w->key("enter");
  ASSERT_EQ(p.view().focused_terminal(), id(1));
  p.w->key("ctrl-shift-p");
  ASSERT_TRUE(p.view().palette().is_open());
  p.w->key("escape");
  // An entered terminal takes its keys through the input handle, so focus returns there and not to
  // the canvas handle, as it does when no terminal was entered.
  EXPECT_TRUE(p.w->window().is_focused(p.view().focus().input().id()));
  EXPECT_TRUE(p.port->sent[id(1)].empty());  // no key reached the program
}

// The canvas changes under an open palette and the matches shrink below
// the highlighted row: the highlight moves to the last row, and Enter runs
// that row, not the first match.
TEST(CommandPalette, ShrunkListClampsTheHighlightAndEnterRunsTheHighlightedRow) {
  Palette p(canvas({note(1, "Alpha", 0, 0), note(2, "Beta", 400, 0), note(3, "Gamma", 800, 0),
                    note(4, "Delta", 1200, 0), note(5, "Omega", 1600, 0)}));
  // The query leaves one row for each of the five notes, so four presses down put the highlight on
  // the last, index 4.
  p.w->key("ctrl-k");
  p.w->type("go to:");
  for (int i = 0; i < 4; ++i) p.w->key("down");
  ASSERT_EQ(p.selected(), 4u);
  ASSERT_EQ(p.w->find("#command-4")->name, "Go to: Omega");
  // Three notes go while the palette stays open.
  p.port->apply({app_core::command::DeleteNodes{{id(3), id(4), id(5)}}});
  // The nodes were deleted behind the palette's back, so the window is redrawn and pending work
  // finished before the rows are read. Two rows remain, and the highlight goes from 4 to 1.
  p.w->window().refresh();
  p.t.run_until_parked();
  EXPECT_FALSE(p.w->find("#command-2").has_value());
  EXPECT_EQ(p.selected(), 1u);
  p.w->key("enter");
  EXPECT_FALSE(p.view().palette().is_open());
  EXPECT_EQ(p.port->controller().selection, std::set<model::NodeId>{id(2)});  // Beta, the highlighted row
}

TEST(CommandPalette, RowClickRunsThatRow) {
  Palette p(canvas());
  p.w->key("ctrl-k");
  p.w->type("new");
  const auto row = p.w->find("#command-1");
  ASSERT_TRUE(row.has_value());
  // Which command ranks second for this query is not fixed here, so its title is kept to name it
  // if the check below fails.
  const std::string title = row->name;
  p.w->click("#command-1");
  EXPECT_FALSE(p.view().palette().is_open());
  ASSERT_EQ(p.port->doc().nodes.size(), 1u) << title;
}

TEST(CommandPalette, DeleteViewSaysDeletedOnlyWhenAViewWent) {
  model::WorkspaceDocument doc = canvas();
  // Slot 3 is the one saved view, so deleting slot 4 must fail and leave the count at 1, while
  // deleting slot 3 empties the list.
  doc.saved_views.views = {{.slot = 3, .name = std::nullopt}};
  Palette p(std::move(doc));
  auto run = [&](palette::Command command) {
    // The command needs the surface's own context, which update supplies for the length of the
    // call.
    p.t.app().update(p.surface, [&](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.run_palette_command(command, p.w->window(), cx);
    });
  };
  run(palette::command::DeleteView{4});
  ASSERT_TRUE(p.notice().has_value());
  EXPECT_NE(*p.notice(), "View 4 deleted");
  EXPECT_FALSE(p.notice()->empty());
  EXPECT_EQ(p.port->doc().saved_views.views.size(), 1u);
  run(palette::command::DeleteView{3});
  EXPECT_EQ(p.notice(), "View 3 deleted");
  EXPECT_TRUE(p.port->doc().saved_views.views.empty());
}

TEST(CommandPalette, SheetsAreAskedOfTheWindowAndConfigureNeedsATerminal) {
  Palette p(canvas({note(1, "Plan"), terminal(2, "Shell", 600, 0)}));
  int accounts = 0, privacy = 0;
  // The surface merely emits these events. The test listens on the surface's id in place of the
  // main window and counts what arrives.
  auto s1 =
      p.t.app().subscribe_raw(p.surface.id(), typeid(OpenAgentAccounts), [&](const void*, gui::App&) { ++accounts; });
  auto s2 = p.t.app().subscribe_raw(p.surface.id(), typeid(OpenPrivacy), [&](const void*, gui::App&) { ++privacy; });
  auto run_titled = [&](std::string_view query) {
    p.w->key("ctrl-k");
    p.w->type(query);
    p.w->key("enter");
    p.t.run_until_parked();
  };
  run_titled("Agent accounts");
  run_titled("Privacy settings");
  EXPECT_EQ(accounts, 1);
  EXPECT_EQ(privacy, 1);
  // The document does hold a terminal, node 2, but the selection is the note alone; the command
  // looks at selected nodes and must not fall back to another.
  p.port->controller().selection = {id(1)};
  run_titled("Configure agent");
  EXPECT_EQ(p.notice(), "Select a terminal to configure");
  // A feature this build lacks says so; it claims nothing.
  run_titled("Turn sound cues off");
  ASSERT_TRUE(p.notice().has_value());
  EXPECT_NE(p.notice()->find("not available"), std::string::npos) << *p.notice();
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
