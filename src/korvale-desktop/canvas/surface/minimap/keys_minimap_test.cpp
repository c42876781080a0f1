// The canvas's keys over a bare session: the Escape cascade, Tab stepping,
// saved views, the minimap with its mode in the settings file, and the
// accessibility tree.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/desk/settings/file_format.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/surface_rig.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::surface {
namespace {

namespace ctl = app_core::canvas::controller;
namespace mm = app_core::canvas::minimap;
namespace fs = std::filesystem;
using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::note;
using app_core::fixture::terminal;

// Drives a canvas surface through simulated keys, clicks, wheel turns and pointer moves, then
// checks the state they leave behind. Each test builds its own surface from a small document, so
// nothing carries over between tests. Input enters through the window, and results are read from
// the controller, the view, the stored document, the settings file or the accessibility dump.
// Minimap tests take pointer positions from the state of the last drawn frame, so a frame has to
// be drawn before those positions are used.
struct Surface : testing::SurfaceRig {
  // The canvas is given keyboard focus so that the first key of a test reaches it, and a frame is
  // drawn so that elements can be found straight away. Without a settings path the rig gets none.
  explicit Surface(model::WorkspaceDocument doc, std::optional<fs::path> settings = std::nullopt)
      : SurfaceRig(std::move(doc), {.settings = std::move(settings)}) {
    w->window().focus(view().focus().canvas());
    redraw();
  }
  ctl::CanvasController& c() { return port->controller(); }
  std::optional<std::string> notice() { return view().notice(); }
  void frame() { redraw(); }
};

// ---- Escape

TEST(CanvasKeys, EscapeEndsTheFirstStepThatApplies) {
  // Each case prepares a state, gets exactly one Escape, and checks what that press ended and what
  // it left alone.
  struct Case {
    const char* what;
    std::function<void(Surface&)> set_up;
    std::function<void(Surface&)> expect;
  } cases[] = {
      {"an open menu closes, and nothing else changes",
       [](Surface& s) {
         s.w->click({300, 110});  // selects the node
         s.w->key("ctrl-t");
         // The terminal spans x 96 to 576 and y 96 to 528, so (900, 700) is empty canvas and the
         // menu opened here is not the node's.
         s.w->click({900, 700}, gui::MouseButton::Right);
         ASSERT_TRUE(s.view().menu().context_menu.has_value());
       },
       [](Surface& s) {
         EXPECT_FALSE(s.view().menu().context_menu.has_value());
         // The tool chosen before the menu must survive, which shows that Escape stopped at the
         // menu.
         EXPECT_EQ(s.c().tool, model::NodeKind::Terminal);
       }},
      {"a chosen tool goes back to the selection tool and the selection stays",
       [](Surface& s) {
         s.w->click({300, 110});
         s.w->key("ctrl-t");
       },
       [](Surface& s) {
         EXPECT_FALSE(s.c().tool.has_value());
         // The node was selected before the tool was chosen; clearing it would take another
         // Escape.
         EXPECT_EQ(s.c().selection.size(), 1u);
       }},
      {"then the selection is cleared",
       [](Surface& s) {
         s.w->click({300, 110});
       },
       [](Surface& s) { EXPECT_TRUE(s.c().selection.empty()); }},
      {"the notice goes and a focus gives the camera back",
       [](Surface& s) {
         s.w->click({300, 110});
         s.view().set_notice("something said");
         s.w->key("f");
         // The zoom must really have left 1, or the check that Escape restores it would pass
         // without proving anything.
         ASSERT_NE(s.c().camera.zoom, 1.0f);
       },
       [](Surface& s) {
         // A single Escape does three things here: it drops the notice, restores the camera and
         // clears the selection.
         EXPECT_FALSE(s.notice().has_value());
         EXPECT_EQ(s.c().camera.zoom, 1.0f);
         EXPECT_EQ(s.c().camera.x, 0);
         EXPECT_TRUE(s.c().selection.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new surface per case keeps one case's tool, selection or camera from leaking into the
    // next.
    Surface s(canvas({terminal(1, "A", 96, 96, 480, 432)}));
    c.set_up(s);
    s.w->key("escape");
    c.expect(s);
  }
}

// The right click lands on the selected node itself, so the selection is still there under the
// menu. The first Escape closes the menu and the second reaches the selection.
TEST(CanvasKeys, EscapeTwiceAfterAMenuClearsTheSelectionOnlyTheSecondTime) {
  Surface s(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  s.w->click({300, 110});
  s.w->click({300, 110}, gui::MouseButton::Right);
  ASSERT_TRUE(s.view().menu().context_menu.has_value());
  s.w->key("escape");
  EXPECT_EQ(s.c().selection.size(), 1u);
  s.w->key("escape");
  EXPECT_TRUE(s.c().selection.empty());
}

// ---- Tab and Enter

TEST(CanvasKeys, TabStepsInReadingOrderAndBringsTheNodeIntoView) {
  // Reading order 3, 1, 2 (one row), then 4 far off to the right below.
  Surface s(canvas({note(1, "B", 500, 100, 200, 200), note(2, "C", 900, 110, 200, 200), note(3, "A", 100, 90, 200, 200),
                    note(4, "D", 4000, 600, 200, 200)}));
  // Five presses over four nodes, so the last one also proves the wrap from 4 back to 3. Tops at
  // 90, 100 and 110 count as one row, which is then ordered by x: 100, 500, 900.
  std::vector<uint64_t> visited;
  for (int i = 0; i < 5; ++i) {
    s.w->key("tab");
    ASSERT_EQ(s.c().selection.size(), 1u);
    visited.push_back(s.c().selection.begin()->value);
  }
  EXPECT_EQ(visited, (std::vector<uint64_t>{3, 1, 2, 4, 3}));
  // Stepping onto 4 centred it at the same zoom; the ones in view left the
  // camera alone.
  s.w->key("shift-tab");
  // The last Tab had wrapped to 3, so one step back wraps the other way, onto 4.
  EXPECT_EQ(s.c().selection, std::set<model::NodeId>{id(4)});
  EXPECT_EQ(s.c().camera.zoom, 1.0f);
  const auto& cam = s.c().camera;
  // Node 4 starts at (4000, 600) and is 200 by 200, so its centre is (4100, 700). At zoom 1 half
  // the viewport can be added without scaling.
  EXPECT_FLOAT_EQ(cam.x + s.c().viewport_size.width / 2, 4100);
  EXPECT_FLOAT_EQ(cam.y + s.c().viewport_size.height / 2, 700);
  // Copied by value because cam is a reference to the live camera and changes with the next key.
  const float x = cam.x;
  s.w->key("shift-tab");  // 2 is out of view now: centred too
  EXPECT_NE(cam.x, x);
  EXPECT_FALSE(s.view().focused_terminal().has_value()) << "stepping never enters";
}

// Entering and leaving a terminal have to move the keyboard focus as well as the view's own
// record, so both are checked at each end.
TEST(CanvasKeys, EnterOnATerminalFitsItAndShiftEscapeLeavesItSelected) {
  // Tall and narrow: its height decides the zoom.
  Surface s(canvas({terminal(1, "T", 100, 100, 320, 1600), note(2, "N", 2000, 100)}));
  s.port->screen(1);
  // Both nodes have their top at 100, so the terminal at x 100 comes before the note at x 2000 and
  // is the one selected.
  s.w->key("tab");
  s.w->key("enter");
  EXPECT_EQ(s.view().focused_terminal(), id(1));
  const auto& cam = s.c().camera;
  // The 1600 tall terminal is fitted into the viewport height less 56, but the zoom does not drop
  // below 0.6923077. A viewport 856 high would give 800 / 1600 = 0.5, and the lower bound would
  // win.
  EXPECT_FLOAT_EQ(cam.zoom, std::max((s.c().viewport_size.height - 56) / 1600, 0.6923077f));
  EXPECT_TRUE(s.w->window().is_focused(s.view().focus().input().id()));
  // Emptied by hand, so that the selection found afterwards must have been made by leaving the
  // terminal.
  s.c().selection.clear();
  s.w->key("shift-escape");
  EXPECT_FALSE(s.view().focused_terminal().has_value());
  EXPECT_EQ(s.c().selection, std::set<model::NodeId>{id(1)});
  EXPECT_TRUE(s.w->window().is_focused(s.view().focus().canvas().id()));
  // Enter with two nodes selected does nothing.
  s.w->key("ctrl-a");
  s.w->key("enter");
  EXPECT_FALSE(s.view().focused_terminal().has_value());
}

// ---- saved views

TEST(CanvasKeys, ViewsAreSavedIntoTheDocumentAndRecalled) {
  Surface s(canvas({note(1, "N", 100, 100)}));
  // Recalling an empty slot changes no view; it answers with the key that would save one.
  s.w->key("alt-3");
  EXPECT_EQ(s.notice(), "No view 3 yet · Ctrl+Alt+3 saves one");
  // The camera is set directly to values unlike its start, so the stored origin can be told from a
  // default.
  s.c().camera.x = 40;
  s.c().camera.y = -20;
  s.w->key("ctrl-alt-3");
  EXPECT_EQ(s.notice(), "View 3 saved · Alt+3 returns here");
  // Looked up in the document rather than the view, since the document is where a saved view has
  // to be kept.
  const model::StoredSavedView* kept = model::workspace::find_view(s.port->doc().saved_views, 3);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->origin_x, 40);
  EXPECT_EQ(kept->origin_y, -20);
  EXPECT_EQ(kept->name, std::nullopt);

  // Zoom and position are both moved away from the saved view, so the recall has to restore both.
  s.w->key("ctrl-=");
  s.c().camera.x = 999;
  ASSERT_NE(s.c().camera.zoom, 1.0f);
  s.w->key("alt-shift-3");  // not a view key
  EXPECT_EQ(s.c().camera.x, 999);
  s.w->key("alt-3");
  EXPECT_EQ(s.c().camera.x, 40);
  EXPECT_EQ(s.c().camera.y, -20);
  EXPECT_EQ(s.c().camera.zoom, 1.0f);
  // A recall counts as a camera move, just as the flag would show for any other.
  EXPECT_TRUE(s.c().camera_moved);
  // Slots run from 1 to 9, so 0 recalls nothing and the camera stays where view 3 put it.
  s.w->key("alt-0");
  EXPECT_EQ(s.c().camera.x, 40);
}

// "View 3 saved" only confirms what the keys did: it goes by itself, each
// confirmation for its own few seconds, while a refusal stays.
TEST(CanvasKeys, AViewSavedNoticeGoesByItselfARefusalStays) {
  using namespace std::chrono_literals;
  Surface s(canvas({note(1, "N", 100, 100)}));
  s.w->key("alt-3");
  // Thirty seconds is far longer than a confirmation lasts, so a notice still there is one that
  // does not expire.
  s.t.advance(30s);
  EXPECT_EQ(s.notice(), "No view 3 yet · Ctrl+Alt+3 saves one");
  s.w->key("ctrl-alt-3");
  s.t.advance(3s);
  s.w->key("ctrl-alt-4");
  s.t.advance(2s);
  // Five seconds have passed since view 3 was saved but two since view 4. The first confirmation's
  // time must not take the second one's notice away.
  EXPECT_EQ(s.notice(), "View 4 saved · Alt+4 returns here");
  // Now view 4's confirmation is five seconds old as well, and it has gone.
  s.t.advance(3s);
  EXPECT_EQ(s.notice(), std::nullopt);
}

// Slot 5 is saved and deleted once, then deleted again: the same call must confirm the first time
// and refuse the second.
TEST(CanvasKeys, DeletingAViewThatIsNotThereSaysSoAndNeverThatItWasDeleted) {
  Surface s(canvas({note(1, "N", 100, 100)}));
  s.w->key("ctrl-alt-5");
  // Sets the notice for both outcomes but returns text only for a refusal, so a caller can tell
  // the two apart without reading the wording.
  auto delete_view = [&](int slot) {
    return s.t.app().update(s.surface, [&](CanvasSurface& v, gui::Cx<CanvasSurface>& cx) {
      const node_focus::ViewNotice said = v.node_focus().delete_view(slot);
      v.set_notice(said.text);
      v.apply({}, cx);
      return said.refused ? said.text : std::nullopt;
    });
  };
  std::optional<std::string> refused = delete_view(5);
  EXPECT_EQ(refused, std::nullopt);
  EXPECT_EQ(s.notice(), "View 5 deleted");
  EXPECT_TRUE(s.port->doc().saved_views.views.empty());
  struct Case {
    int slot;
    // Slot 5 is in range but now empty; slot 12 is outside 1 to 9 and gets the range message
    // instead.
    std::string error;
  } cases[] = {{5, "No view 5 yet · Ctrl+Alt+5 saves one"}, {12, "views are kept in slots 1 to 9"}};
  for (const Case& c : cases) {
    refused = delete_view(c.slot);
    EXPECT_EQ(refused, c.error);
    EXPECT_EQ(s.notice(), c.error);
  }
}

// ---- the minimap

std::string read(const fs::path& p) { return test_support::read_text(p); }

// Parses the file anew on each call, so the tests compare what is on disk and not the mode held in
// memory.
std::optional<desk::settings::Settings> saved(const fs::path& file) {
  return desk::settings::file_format::read(read(file));
}

// Starting from On, three presses go Off, Auto, On. Each step is checked in the notice, in the
// file and on the screen.
TEST(CanvasMinimap, TheKeyCyclesTheModeAndSavesItWithTheSettings) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  test_support::write_file(file, R"({"theme": "dark", "minimap": "on", "reduced_motion": true})");
  Surface s(canvas({note(1, "N", 100, 100)}), file);
  EXPECT_TRUE(s.w->find("#minimap")) << "on: shown although everything is in view";
  EXPECT_EQ(s.w->find("#zoom-minimap")->name, "Minimap: always shown");
  const mm::MinimapMode expected[] = {mm::MinimapMode::Off, mm::MinimapMode::Auto, mm::MinimapMode::On};
  const char* said[] = {"Minimap: hidden", "Minimap: automatic", "Minimap: always shown"};
  for (int i = 0; i < 3; ++i) {
    s.w->key("m");
    EXPECT_EQ(s.notice(), said[i]);
    const auto stored = saved(file);
    ASSERT_TRUE(stored) << read(file);
    EXPECT_EQ(stored->minimap, expected[i]);
    // A setting the key does not concern has to survive the rewrite.
    EXPECT_TRUE(stored->reduced_motion);
    EXPECT_EQ(read(file).find("theme"), std::string::npos) << "only the known members are written";
    s.frame();
    // The single note is in view, so Auto hides the panel just as Off does. It is back on the
    // third press, when the mode is On again.
    EXPECT_EQ(s.w->find("#minimap").has_value(), i == 2) << said[i];
  }
  // A file removed meanwhile is made again, whole.
  fs::remove(file);
  // The cycle goes on from the On in memory, so the new file holds Off even though there was no
  // file to read.
  s.w->key("m");
  ASSERT_TRUE(saved(file));
  EXPECT_EQ(saved(file)->minimap, mm::MinimapMode::Off);
}

// The press cycles from the overriding Off to Auto. Had it started from the file's On it would
// have reached Off and said hidden.
TEST(CanvasMinimap, AnOverrideTakesTheModeWithoutSaving) {
  test_support::TempDir dir;
  const fs::path file = dir.path() / "settings.json";
  test_support::write_file(file, R"({"minimap": "on"})");
  Surface s(canvas({note(1, "N", 100, 100)}), file);
  s.settings_store->set_minimap_override(mm::MinimapMode::Off);
  s.frame();
  EXPECT_FALSE(s.w->find("#minimap"));
  s.w->key("m");
  EXPECT_EQ(s.notice(), "Minimap: automatic");
  EXPECT_EQ(s.view().minimap().setting.mode(), mm::MinimapMode::Auto);
  // Compared as raw text, so even a rewrite with the same meaning would fail.
  EXPECT_EQ(read(file), R"({"minimap": "on"})");
}

TEST(CanvasMinimap, SettingsThatCannotBeUsedAreKeptAsideOrLeftAlone) {
  test_support::TempDir dir;
  // Not JSON: the defaults, and the first save keeps the file aside.
  {
    const fs::path file = dir.path() / "settings.json";
    test_support::write_file(file, "{\"minimap\": \"on\", oops");
    Surface s(canvas({note(1, "N", 100, 100)}), file);
    // The broken text does say on, but nothing is taken from a file that fails to parse; the mode
    // is the default, Auto.
    EXPECT_EQ(s.view().minimap().setting.mode(), mm::MinimapMode::Auto);
    s.w->key("m");
    EXPECT_EQ(s.notice(), "Minimap: always shown");
    ASSERT_TRUE(saved(file));
    EXPECT_EQ(saved(file)->minimap, mm::MinimapMode::On);
    std::vector<std::string> kept;
    // The new name has a varying end, so the directory is searched by prefix. Exactly one copy
    // must exist, with the original bytes unchanged.
    for (const auto& name : test_support::names_in(dir.path())) {
      if (name.starts_with("settings.json.unreadable-")) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read(dir.path() / kept[0]), "{\"minimap\": \"on\", oops");
  }
  // A folder in the file's place: nothing to keep, nothing written, but the
  // mode is in force for the run and the notice does not claim it saved.
  {
    const fs::path file = dir.path() / "folder" / "settings.json";
    // Creates settings.json itself as a directory, which makes the save fail.
    fs::create_directories(file);
    Surface s(canvas({note(1, "N", 100, 100)}), file);
    s.w->key("m");
    ASSERT_TRUE(s.notice().has_value());
    EXPECT_TRUE(s.notice()->starts_with("Minimap mode not saved: ")) << *s.notice();
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(s.view().minimap().setting.mode(), mm::MinimapMode::On);
  }
}

TEST(CanvasMinimap, AutomaticShowsWhenANodeIsOutOfViewAndAPressMovesTheCamera) {
  Surface s(canvas({note(1, "Near", 100, 100), note(2, "Far", 6000, 3000)}));
  auto panel = s.w->find("#minimap");
  ASSERT_TRUE(panel) << "a node outside the view brings it up";
  EXPECT_EQ(panel->name, "Minimap, 2 nodes, 1 outside the view");
  // A press on the far node's block centres the view there.
  const auto& blocks = *s.view().minimap().frame_state.blocks;
  // The order of the blocks is not relied on; the far one is picked by its node id.
  ASSERT_EQ(blocks.size(), 2u);
  const gui::Point origin = *s.view().minimap().frame_state.picture_origin;
  const auto& far = (blocks[0].node == id(2) ? blocks[0] : blocks[1]).rect;
  // Block rectangles are relative to the minimap picture, so its origin is added to get a point in
  // the window.
  const gui::Point at{origin.x + far.x + far.width / 2, origin.y + far.y + far.height / 2};
  s.w->move(at);
  EXPECT_TRUE(std::holds_alternative<minimap_hover::Node>(s.view().minimap().frame_state.hover));
  EXPECT_TRUE(s.w->find("#minimap-tooltip"));
  s.w->click(at);
  const auto& cam = s.c().camera;
  // The view's centre in canvas units is the camera's corner plus half the viewport divided by the
  // zoom.
  const float cx = cam.x + s.c().viewport_size.width / (2 * cam.zoom);
  const float cy = cam.y + s.c().viewport_size.height / (2 * cam.zoom);
  // The far note's centre lies 180 across and 230 down from its corner, so the view should centre
  // near (6180, 3230). Sixty units either way are accepted.
  EXPECT_NEAR(cx, 6000 + 180, 60);
  EXPECT_NEAR(cy, 3000 + 230, 60);
  EXPECT_TRUE(s.c().selection.empty()) << "a single press only moves the camera";
  // A double click goes to the node and selects it.
  s.frame();
  // Blocks and origin are read again from a new frame, because the first press moved the camera
  // and the earlier positions belong to the frame before it.
  const auto& now = *s.view().minimap().frame_state.blocks;
  const auto& block = (now[0].node == id(2) ? now[0] : now[1]).rect;
  const gui::Point o = *s.view().minimap().frame_state.picture_origin;
  s.w->click({o.x + block.x + block.width / 2, o.y + block.y + block.height / 2}, gui::MouseButton::Left, 2);
  EXPECT_EQ(s.c().selection, std::set<model::NodeId>{id(2)});
}

// The panel's listeners see every pointer move in the window: one that
// changes nothing of the minimap draws nothing again.
TEST(CanvasMinimap, APointerMoveElsewhereDrawsNoFrame) {
  Surface s(canvas({note(1, "Near", 100, 100), note(2, "Far", 6000, 3000)}));
  ASSERT_TRUE(s.w->find("#minimap"));
  // This first move settles the pointer before the count is taken, so that any redraw it causes is
  // not charged to the moves that follow.
  s.w->move({700, 500});
  const uint64_t frames = s.w->window().frame_count();
  s.w->move({720, 520});
  s.w->move({740, 540});
  EXPECT_EQ(s.w->window().frame_count(), frames);
  // Over the panel the hover changes, and the panel is drawn again.
  const gui::Point at{*s.view().minimap().frame_state.picture_origin};
  const auto& view_box = s.view().minimap().frame_state.view_box;
  // The middle of the view box, which like the blocks is relative to the picture, so the hover
  // becomes ViewBox.
  s.w->move({at.x + view_box.x + view_box.width / 2, at.y + view_box.y + view_box.height / 2});
  EXPECT_TRUE(std::holds_alternative<minimap_hover::ViewBox>(s.view().minimap().frame_state.hover));
  EXPECT_GT(s.w->window().frame_count(), frames);
}

// A node placed at the bottom right, under the panel, shows through it:
// the panel fades, is whole while the pointer is on it to use it, and
// fades again once the pointer leaves.
TEST(CanvasMinimap, APanelOverANodeFadesUntilThePointerComesToIt) {
  Surface s(canvas({note(1, "Near", 100, 100), note(2, "Far", 6000, 3000)}));
  ASSERT_TRUE(s.w->find("#minimap"));
  EXPECT_FALSE(s.view().minimap().frame_state.faded) << "nothing beneath it";
  ASSERT_TRUE(s.view().minimap().frame_state.panel);
  // A note under the panel's middle, in canvas units.
  const gui::Bounds panel = *s.view().minimap().frame_state.panel;
  const auto& cam = s.c().camera;
  // Turns the panel's middle from window to canvas units: divide by the zoom, then add the camera.
  // The note's top left corner lands there, so it lies under the panel's lower right part.
  const float x = cam.x + (panel.origin.x + panel.size.width / 2) / cam.zoom;
  const float y = cam.y + (panel.origin.y + panel.size.height / 2) / cam.zoom;
  // Added through the port and not by a click, so the pointer stays off the panel. A null result
  // means the command was accepted.
  ASSERT_EQ(s.port->apply({app_core::command::AddNode{"Under", {x, y, 300, 200}, model::NodeKind::MarkdownNote}}),
            std::nullopt);
  s.frame();
  EXPECT_TRUE(s.view().minimap().frame_state.faded);
  const gui::Point on = {*s.view().minimap().frame_state.picture_origin};
  // Two pixels in from the picture's corner is enough to count as being on the panel.
  s.w->move({on.x + 2, on.y + 2});
  EXPECT_FALSE(s.view().minimap().frame_state.faded) << "in use, drawn whole";
  s.w->move({400, 300});
  EXPECT_TRUE(s.view().minimap().frame_state.faded);
}

TEST(CanvasMinimap, TheWheelOverThePanelZoomsAboutTheCentre) {
  Surface s(canvas({note(1, "Near", 100, 100), note(2, "Far", 6000, 3000)}));
  ASSERT_TRUE(s.w->find("#minimap"));
  const gui::Point at{*s.view().minimap().frame_state.picture_origin};
  // Taken at zoom 1, where half the viewport width is already in canvas units. After the zoom the
  // same half is divided by 1.15.
  const float centre_x = s.c().camera.x + s.c().viewport_size.width / 2;
  // The pointer is near the picture's corner, not its centre, so zooming about the pointer would
  // shift the centre and fail the check below.
  s.w->wheel({at.x + 10, at.y + 10}, {0, 3});
  EXPECT_FLOAT_EQ(s.c().camera.zoom, 1.15f);
  EXPECT_NEAR(s.c().camera.x + s.c().viewport_size.width / (2 * 1.15f), centre_x, 1e-3);
}

// ---- accessibility

TEST(CanvasAccess, NodesAreReportedInReadingOrderWithIdsThatLastAcrossFrames) {
  // The note created first stands to the right, so reading order and creation order differ and the
  // test can tell them apart.
  Surface s(canvas({note(1, "Second", 500, 100, 200, 100), note(2, "First", 100, 100, 200, 100)}));
  s.w->click({200, 150});  // selects "First"
  // Dumps the tree afresh on each call and searches it depth first for the canvas. If there is
  // none it returns an empty array, and the size checks then fail cleanly.
  auto children = [&] {
    const auto tree = nlohmann::json::parse(s.w->dump_json());
    std::function<nlohmann::json(const nlohmann::json&)> find = [&](const nlohmann::json& n) -> nlohmann::json {
      if (n.contains("id") && n["id"] == "canvas") return n["children"];
      for (const auto& k : n.value("children", nlohmann::json::array())) {
        if (auto got = find(k); !got.is_null()) return got;
      }
      // Null marks a branch without the canvas, which keeps it distinct from a canvas that has no
      // children.
      return nullptr;
    };
    for (const auto& root : tree) {
      if (auto got = find(root); !got.is_null()) {
        nlohmann::json nodes = nlohmann::json::array();
        for (const auto& k : got) {
          // The canvas has children besides its nodes; a node is a group without a look member.
          if (k["role"] == "group" && !k.contains("look")) nodes.push_back(k);
        }
        return nodes;
      }
    }
    return nlohmann::json::array();
  };
  const auto before = children();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0]["name"], "First");
  EXPECT_EQ(before[1]["name"], "Second");
  EXPECT_EQ(before[0]["states"]["selected"], true);
  EXPECT_FALSE(before[1].contains("states")) << "no selected state at all when unselected";
  EXPECT_EQ(before[0]["bounds"], nlohmann::json::parse("[100, 100, 200, 100]"));

  // Panned and zoomed, and the nodes swapped places: same ids.
  s.c().camera.x = -50;
  s.c().camera.zoom = 2;
  // Moves Second from x 500 to 0, left of First at 100, so it is now read first while each id must
  // stay with its own node.
  s.port->apply({app_core::command::MoveNodes{{id(1)}, -500, 0}});
  s.frame();
  const auto after = children();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["name"], "Second");
  EXPECT_EQ(after[1]["id"], before[0]["id"]);
  EXPECT_EQ(after[0]["id"], before[1]["id"]);
  // First is at (100, 100) in the canvas. With the camera at x -50 and zoom 2, its left edge is
  // (100 + 50) * 2 = 300 and its top 100 * 2 = 200, and its size doubles to 400 by 200.
  EXPECT_EQ(after[1]["bounds"], nlohmann::json::parse("[300, 200, 400, 200]"));
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
