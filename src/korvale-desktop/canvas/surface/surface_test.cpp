#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/canvas/surface/menu/menu.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"

#include <map>

#include <gtest/gtest.h>

#include "app_core/canvas/terminal_grid.h"
#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/fake_ports.h"
#include "korvale-desktop/testing/surface_rig.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::surface {
namespace {

namespace ctl = app_core::canvas::controller;
using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::note;
using app_core::fixture::terminal;

using Harness = testing::SurfaceRig;

bool reddish(uint32_t argb) {
  const uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
  return r > 150 && g < 110 && b < 110;
}

TEST(CanvasSurface, TerminalOutputInRedPaintsRedPixelsInsideItsBody) {
  Harness h(canvas({terminal(1, "Shell", 96, 96, 480, 432)}));
  h.port->screen(1).advance("\x1b[31mred\x1b[0m plain");
  h.win().window().refresh();
  h.t.run_until_parked();
  const gui::PixelBuffer px = h.win().render();
  int inside = 0, outside = 0;
  for (int y = 0; y < px.height; ++y) {
    for (int x = 0; x < px.width; ++x) {
      if (!reddish(px.at(x, y))) continue;
      // The first cells of the grid: 8 px inside the body, below the header.
      const bool in_cells = x >= 96 + 8 && x < 96 + 8 + 40 && y >= 96 + 32 + 8 && y < 96 + 32 + 8 + 18;
      (in_cells ? inside : outside)++;
    }
  }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

// "⎿", which Claude Code draws and the terminal font lacks, is drawn from
// a font that has it (the test brings one, whatever the machine has), not
// as the missing-glyph box, and the text after it stays on the grid.
TEST(CanvasSurface, ATerminalDrawsASymbolItsFontLacksFromAFontThatHasIt) {
  ASSERT_TRUE(gui::testing::add_machine_fonts(gui::testing::source_dir() / "src/platform/gui/testdata/fallback"));
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432), terminal(2, "B", 696, 96, 480, 432)}));
  h.port->screen(1).advance("\u23bf Done");
  h.port->screen(2).advance("\U0010FFFC Done");  // no font has it: the box
  h.redraw();
  const gui::PixelBuffer px = h.win().render();
  // Pixels of the first row's cells [from, to) of each terminal that differ.
  const float cell = h.view().cell_width();
  auto differing = [&](int from, int to) {
    int n = 0;
    for (int y = 96 + 32 + 8; y < 96 + 32 + 8 + 18; ++y) {
      for (int x = 96 + 8 + static_cast<int>(from * cell); x < 96 + 8 + static_cast<int>(to * cell); ++x) {
        n += px.at(x, y) != px.at(x + 600, y) ? 1 : 0;
      }
    }
    return n;
  };
  EXPECT_GT(differing(0, 1), 10) << "the corner is drawn as the box";
  EXPECT_EQ(differing(2, 6), 0) << "Done is off the grid";
}

TEST(CanvasSurface, KeysArmTheTerminalToolAddEnterAndDeleteNodes) {
  Harness h(canvas());
  h.win().click({700, 500});  // the canvas takes the keyboard
  h.win().key("ctrl-t");
  EXPECT_EQ(h.port->controller().tool, model::NodeKind::Terminal);
  h.win().click({240, 240});
  ASSERT_EQ(h.port->doc().nodes.size(), 1u);
  const model::StoredNode& added = h.port->doc().nodes[0];
  EXPECT_EQ(added.kind, model::NodeKind::Terminal);
  EXPECT_EQ(added.title, "Terminal 1");
  EXPECT_FALSE(h.port->controller().tool.has_value());
  // A click makes room for the classic 80 × 24 cells at the measured cell.
  const auto grid = app_core::terminal_grid::grid_of(added.width, added.height, h.view().cell_width());
  EXPECT_GE(grid.columns, 80) << added.width;
  EXPECT_GE(grid.rows, 24) << added.height;

  // The new node has the keyboard; Shift+Escape hands it back to the
  // canvas, Tab selects the node, Enter gives its terminal the keyboard
  // again, Shift+Escape hands it back.
  h.port->screen(added.id.value);
  EXPECT_EQ(h.view().focused_terminal(), added.id);
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().input().id()));
  h.win().key("shift-escape");
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().canvas().id()));
  h.win().key("tab");
  EXPECT_EQ(h.port->controller().selection, std::set<model::NodeId>{added.id});
  h.win().key("enter");
  EXPECT_EQ(h.view().focused_terminal(), added.id);
  EXPECT_EQ(h.port->focused_node, added.id);
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().input().id()));
  h.win().key("shift-escape");
  EXPECT_FALSE(h.view().focused_terminal().has_value());
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().canvas().id()));

  h.win().key("delete");
  EXPECT_TRUE(h.port->doc().nodes.empty());
}

TEST(CanvasSurface, EscapeDisarmsTheToolThenClearsTheSelection) {
  Harness h(canvas({terminal(1, "A", 96, 96)}));
  h.win().click({300, 110});  // the header selects
  h.win().key("ctrl-t");
  EXPECT_EQ(h.port->controller().tool, model::NodeKind::Terminal);
  h.win().key("escape");
  EXPECT_FALSE(h.port->controller().tool.has_value());
  EXPECT_EQ(h.port->controller().selection.size(), 1u);
  h.win().key("escape");
  EXPECT_TRUE(h.port->controller().selection.empty());
}

TEST(CanvasSurface, DraggingTheHeaderMovesAndDraggingTheEdgeResizes) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.win().drag({300, 110}, {500, 158});
  const model::StoredNode* n = h.node(1);
  EXPECT_EQ(n->x, 96 + 192);  // 200 snapped to the 24-unit grid
  EXPECT_EQ(n->y, 96 + 48);
  const float right = n->x + n->width;
  h.win().move({right - 1, n->y + 200});
  h.win().drag({right - 1, n->y + 200}, {right + 119, n->y + 200});
  EXPECT_EQ(h.node(1)->width, 480 + 120);
  EXPECT_EQ(h.node(1)->height, 432);
}

TEST(CanvasSurface, DraggingFromAPortToAnotherNodeConnectsThem) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432), terminal(2, "B", 816, 96, 480, 432)}));
  h.win().move({300, 300});  // hovering A shows its ports
  const gui::Point port{96 + 480 + 14, 96 + 216};
  h.win().drag(port, {1000, 300});
  ASSERT_EQ(h.port->doc().connections.size(), 1u);
  EXPECT_EQ(h.port->doc().connections[0].source, id(1));
  EXPECT_EQ(h.port->doc().connections[0].target, id(2));
}

TEST(CanvasSurface, ContextMenuOffersWhatItsTargetAllows) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.port->screen(1);
  h.win().click({888, 600}, gui::MouseButton::Right);
  for (const char* entry :
       {"#m-new-term", "#m-new-note", "#m-new-portal", "#m-new-files", "#m-select-all", "#m-tidy", "#m-fit"}) {
    EXPECT_TRUE(h.win().find(entry)) << entry;
  }
  EXPECT_FALSE(h.win().find("#m-delete"));  // nothing is selected
  h.win().click("#m-new-term");
  EXPECT_FALSE(h.win().find("#context-menu"));
  ASSERT_EQ(h.port->doc().nodes.size(), 2u);
  const model::StoredNode& added = h.port->doc().nodes[1];
  EXPECT_EQ(added.x, 888);  // the pressed canvas point
  EXPECT_EQ(added.y, 600);
  const auto grid = app_core::terminal_grid::grid_of(added.width, added.height, h.view().cell_width());
  EXPECT_GE(grid.columns, 80) << added.width;
  EXPECT_GE(grid.rows, 24) << added.height;

  h.win().click({300, 300}, gui::MouseButton::Right);  // on terminal A
  EXPECT_EQ(h.port->controller().selection, std::set<model::NodeId>{id(1)});
  EXPECT_TRUE(h.win().find("#m-paste"));
  EXPECT_FALSE(h.win().find("#m-copy"));  // nothing selected in its screen
  EXPECT_EQ(h.win().find("#m-lock")->name, "Lock");
  EXPECT_TRUE(h.win().find("#m-front"));
  EXPECT_TRUE(h.win().find("#m-delete"));
  EXPECT_FALSE(h.win().find("#m-color-red"));  // terminals take no colour
  h.win().click("#m-lock");
  EXPECT_TRUE(h.node(1)->locked);
  h.win().click({300, 300}, gui::MouseButton::Right);
  EXPECT_EQ(h.win().find("#m-lock")->name, "Unlock");
  // A press elsewhere only closes the menu.
  h.win().click({1200, 800});
  EXPECT_FALSE(h.win().find("#context-menu"));
  EXPECT_EQ(h.port->controller().selection.size(), 1u);
}

// Letters typed right after adding a terminal, and after moving or sizing
// the entered one by its frame, are its program's: never the note tool, the
// minimap or the label tool.
TEST(CanvasSurface, ANewTerminalTakesTheKeysAndKeepsThemThroughDragsOfItsFrame) {
  Harness h(canvas());
  h.win().click({700, 500});
  h.win().key("ctrl-t");
  h.win().click({240, 240});
  ASSERT_EQ(h.port->doc().nodes.size(), 1u);
  const model::NodeId added = h.port->doc().nodes[0].id;
  h.port->screen(added.value);
  EXPECT_EQ(h.view().focused_terminal(), added);
  EXPECT_EQ(h.port->focused_node, added);
  const auto mode = h.view().palette().minimap_mode();
  h.win().type("n");

  const model::StoredNode before = h.port->doc().nodes[0];
  h.win().drag({before.x + 200, before.y + 12}, {before.x + 300, before.y + 112});  // the title bar
  const model::StoredNode moved = h.port->doc().nodes[0];
  EXPECT_GT(moved.x, before.x) << "moved";
  EXPECT_EQ(h.view().focused_terminal(), added);
  h.win().type("m");
  const float right = moved.x + moved.width;
  h.win().move({right - 1, moved.y + 200});
  h.win().drag({right - 1, moved.y + 200}, {right + 119, moved.y + 200});  // the right edge
  EXPECT_GT(h.port->doc().nodes[0].width, moved.width) << "resized";
  EXPECT_EQ(h.view().focused_terminal(), added);
  h.win().type("l");

  EXPECT_EQ(h.port->sent[added], "nml");
  EXPECT_FALSE(h.port->controller().tool.has_value());
  EXPECT_EQ(h.view().palette().minimap_mode(), mode);
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().input().id()));
  // A press on the empty canvas still takes the keyboard back.
  h.win().click({1300, 800});
  EXPECT_FALSE(h.view().focused_terminal().has_value());
}

// A click on the entered terminal's title bar, moving nothing, gives the
// keyboard to the canvas with the node selected: F2 then renames it rather
// than reaching its program as a key.
TEST(CanvasSurface, AClickOnTheEnteredTerminalsTitleBarGivesTheKeysToTheCanvas) {
  Harness h(canvas(), {.text_fields = true});
  h.win().click({700, 500});
  h.win().key("ctrl-t");
  h.win().click({240, 240});
  const model::NodeId added = h.port->doc().nodes[0].id;
  h.port->screen(added.value);
  ASSERT_EQ(h.view().focused_terminal(), added);
  const model::StoredNode node = h.port->doc().nodes[0];
  h.win().click({node.x + 200, node.y + 12});
  EXPECT_FALSE(h.view().focused_terminal().has_value());
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().canvas().id()));
  EXPECT_EQ(h.port->controller().selection, (std::set<model::NodeId>{added}));
  h.win().key("f2");
  ASSERT_TRUE(h.view().rename().renaming.has_value());
  EXPECT_EQ(h.view().rename().renaming->node, added);
  EXPECT_TRUE(h.port->sent[added].empty()) << h.port->sent[added];
}

// A terminal entered from its title bar with Enter (the camera comes onto
// it) gives up the keys to a click on another terminal's title bar, where
// the view shows it now: Enter then enters that one, and neither program
// gets the Enter.
TEST(CanvasSurface, AClickOnAnotherTerminalsTitleBarTakesTheKeysFromTheEnteredOne) {
  Harness h(canvas({terminal(1, "A", 100, 100, 400, 300), terminal(2, "B", 600, 100, 400, 300)}));
  h.port->screen(1);
  h.port->screen(2);
  const auto title_of = [&](const model::StoredNode& n) {
    const app_core::Point p = h.port->controller().camera.to_screen({n.x + 40, n.y + 12});
    return gui::Point{p.x, p.y};
  };
  const model::StoredNode a = h.port->doc().nodes[0];
  const model::StoredNode b = h.port->doc().nodes[1];
  h.win().click(title_of(a));
  h.win().key("enter");
  ASSERT_EQ(h.view().focused_terminal(), id(1));
  h.win().type("ls");
  h.win().click(title_of(b));
  EXPECT_FALSE(h.view().focused_terminal().has_value());
  EXPECT_EQ(h.port->controller().selection, (std::set<model::NodeId>{id(2)}));
  h.win().key("enter");
  EXPECT_EQ(h.view().focused_terminal(), id(2));
  h.win().type("y");
  EXPECT_EQ(h.port->sent[id(1)], "ls");
  EXPECT_EQ(h.port->sent[id(2)], "y");
}

// Shift and a click on another terminal's body adds it to the selection, as
// a click on its title bar does, rather than entering it; a second one takes
// it out again.
TEST(CanvasSurface, ShiftAndAClickOnAnotherTerminalsBodyAddsItToTheSelection) {
  Harness h(canvas({terminal(1, "A", 100, 100, 400, 300), terminal(2, "B", 600, 100, 400, 300)}));
  h.port->screen(1);
  h.port->screen(2);
  h.win().click({300, 300});
  ASSERT_EQ(h.view().focused_terminal(), id(1));
  const gui::Modifiers shift{.shift = true};
  h.win().click({800, 300}, gui::MouseButton::Left, 1, shift);
  EXPECT_EQ(h.port->controller().selection, (std::set<model::NodeId>{id(1), id(2)}));
  EXPECT_FALSE(h.view().focused_terminal().has_value());
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().canvas().id()));
  h.win().click({800, 300}, gui::MouseButton::Left, 1, shift);
  EXPECT_EQ(h.port->controller().selection, (std::set<model::NodeId>{id(1)}));
}

// Shift and a click on a node's title bar adds it to the selection and a
// second one takes it out, as on its body, whichever node had the keys.
TEST(CanvasSurface, ShiftAndAClickOnATitleBarAddsToTheSelection) {
  Harness h(canvas(
      {terminal(1, "A", 100, 100, 400, 300), terminal(2, "B", 600, 100, 400, 300), note(3, "N", 100, 500, 400, 200)}));
  h.port->screen(1);
  h.port->screen(2);
  const gui::Modifiers shift{.shift = true};
  const gui::Point title_a{300, 112}, title_b{800, 112}, title_n{300, 512};
  for (const bool entered : {false, true}) {
    SCOPED_TRACE(entered ? "from an entered terminal" : "from a selected one");
    if (entered) {
      h.win().click({300, 300});
      ASSERT_EQ(h.view().focused_terminal(), id(1));
    } else {
      h.win().click(title_a);
      ASSERT_EQ(h.port->controller().selection, (std::set<model::NodeId>{id(1)}));
    }
    h.win().click(title_b, gui::MouseButton::Left, 1, shift);
    EXPECT_EQ(h.port->controller().selection, (std::set<model::NodeId>{id(1), id(2)}));
    h.win().click(title_n, gui::MouseButton::Left, 1, shift);
    EXPECT_EQ(h.port->controller().selection, (std::set<model::NodeId>{id(1), id(2), id(3)}));
    h.win().click(title_b, gui::MouseButton::Left, 1, shift);
    EXPECT_EQ(h.port->controller().selection, (std::set<model::NodeId>{id(1), id(3)}));
    h.win().click({1200, 800});
  }
}

// "New terminal here" from the menu: placed beside the node at the spot,
// and entered.
TEST(CanvasSurface, NewTerminalHereLandsBesideTheNodeThereAndIsEntered) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432), terminal(2, "B", 96, 720, 480, 432)}));
  h.win().click({300, 620}, gui::MouseButton::Right);  // between them
  ASSERT_TRUE(h.win().find("#m-new-term"));
  h.win().click("#m-new-term");
  ASSERT_EQ(h.port->doc().nodes.size(), 3u);
  const model::StoredNode& added = h.port->doc().nodes[2];
  for (const model::StoredNode& other : {h.port->doc().nodes[0], h.port->doc().nodes[1]}) {
    const bool apart = added.x >= other.x + other.width || added.x + added.width <= other.x ||
                       added.y >= other.y + other.height || added.y + added.height <= other.y;
    EXPECT_TRUE(apart) << other.title;
  }
  EXPECT_EQ(h.view().focused_terminal(), added.id);
}

// Ctrl+Shift+Y and Ctrl+Shift+N, which the needs-you list names, answer
// from inside an entered terminal too; the terminal gets none of them.
TEST(CanvasSurface, TheApprovalKeysAnswerFromInsideAnEnteredTerminal) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.port->screen(1);
  h.win().click({300, 300});
  ASSERT_EQ(h.view().focused_terminal(), id(1));
  h.win().key("ctrl-shift-y");
  h.win().key("ctrl-shift-n");
  h.win().key("cmd-shift-y");
  EXPECT_EQ(h.agents->agent_actions, (std::vector<AgentAction>{agent_action::Answer{true}, agent_action::Answer{false},
                                                               agent_action::Answer{true}}));
  EXPECT_EQ(h.port->sent[id(1)], "");
  // Ctrl+K stays the program's: the palette is Ctrl+Shift+P there.
  h.win().key("ctrl-k");
  EXPECT_EQ(h.port->sent[id(1)], "\x0b");
}

// A press on the canvas and Escape clear the canvas's notice and the
// status bar's copy of it alike.
TEST(CanvasSurface, APressAndEscapeClearTheNoticeTheStatusBarShows) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.win().click({1300, 800});
  EXPECT_EQ(h.port->notices_cleared, 1u);
  h.win().key("escape");
  EXPECT_EQ(h.port->notices_cleared, 2u);
}

TEST(TerminalNode, TakesNamedKeysAndChordsDirectly) {
  struct Case {
    const char* key;
    bool direct;
  };
  const Case cases[] = {{"a", false},    {"ctrl-a", true}, {"cmd-left", false}, {"shift-tab", true},
                        {"f12", true},   {"f13", false},   {"space", false},    {"alt-x", true},
                        {"enter", true}, {"pageup", true}, {"backspace", true}};
  for (const Case& k : cases) {
    auto ks = gui::Keystroke::parse(k.key);
    ASSERT_TRUE(ks) << k.key;
    EXPECT_EQ(takes_key_directly(*ks), k.direct) << k.key;
  }
}

TEST(CanvasSurface, KeysOfAnEnteredTerminalReachItsInputAsBytes) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  h.win().click({300, 300});  // the body enters the terminal
  ASSERT_EQ(h.view().focused_terminal(), id(1));
  h.win().type("ls -a");
  h.win().key("enter");
  h.win().key("ctrl-c");
  h.win().key("alt-b");
  h.win().key("up");
  screen.advance("\x1b[?1h");  // application cursor keys
  h.win().key("up");
  h.win().key("f5");
  h.win().key("escape");  // the program's, not the canvas's
  EXPECT_EQ(h.port->sent[id(1)],
            "ls -a\r\x03\x1b"
            "b\x1b[A\x1bOA\x1b[15~\x1b");
  EXPECT_EQ(h.port->doc().nodes.size(), 1u);
  EXPECT_EQ(h.port->controller().selection.size(), 1u);

  // A press on the empty canvas takes the keyboard back.
  h.win().click({1200, 800});
  h.win().type("x");
  EXPECT_EQ(h.port->sent[id(1)].back(), '\x1b');
}

// Terminal 1 of the selection tests: at (96, 96), 480 × 432 canvas units,
// the camera at the canvas origin. The middle of a row and a point at a
// fraction of the cells of that row, in window pixels.
gui::Point at_cell(float zoom, float cell_width, int row, float column) {
  return {96 * zoom + 1 + (8 + column * cell_width) * zoom, 96 * zoom + (32 + 8 + 18 * row + 9) * zoom};
}

// The pixels that differ between two frames, as a box (x0, y0, x1, y1,
// inclusive) and a count.
struct Changed {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int count = 0;
};
Changed changed(const gui::PixelBuffer& a, const gui::PixelBuffer& b) {
  Changed c;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.at(x, y) == b.at(x, y)) continue;
      c.x0 = std::min(c.x0, x), c.y0 = std::min(c.y0, y), c.x1 = std::max(c.x1, x), c.y1 = std::max(c.y1, y);
      ++c.count;
    }
  }
  return c;
}

std::optional<std::string> clipboard(Harness& h) {
  auto item = h.t.platform().read_clipboard();
  return item ? item->text : std::nullopt;
}

TEST(CanvasSurface, ADragInAnEnteredTerminalSelectsHighlightsAndCopiesItsText) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  screen.advance("hello world");
  const float cw = h.view().cell_width();
  h.win().click(at_cell(1, cw, 3, 30));  // enters the terminal
  ASSERT_EQ(h.view().focused_terminal(), id(1));
  const gui::PixelBuffer before = h.win().render();

  h.win().drag(at_cell(1, cw, 0, 0.2f), at_cell(1, cw, 0, 4.8f));
  EXPECT_EQ(screen.selection_text(), "hello");
  EXPECT_FALSE(h.port->sent.contains(id(1)));  // nothing reached the program
  EXPECT_EQ(h.port->doc().nodes[0].x, 96);     // the node did not move

  // The highlight covers the five cells and nothing else.
  const Changed c = changed(before, h.win().render());
  EXPECT_GE(c.x0, 96 + 1 + 8);
  EXPECT_LE(c.x1, 96 + 1 + 8 + 5 * cw);
  EXPECT_GE(c.y0, 96 + 32 + 8);
  EXPECT_LE(c.y1, 96 + 32 + 8 + 18);
  EXPECT_GT(c.count, 5 * cw * 18 / 2);

  // The menu of the terminal now offers Copy, which puts the text on the
  // clipboard and keeps the selection.
  h.win().click(at_cell(1, cw, 6, 10), gui::MouseButton::Right);
  ASSERT_TRUE(h.win().find("#m-copy"));
  h.win().click("#m-copy");
  EXPECT_EQ(clipboard(h), "hello");
  EXPECT_EQ(screen.selection_text(), "hello");
}

TEST(CanvasSurface, DoubleClickSelectsAWordAndTripleClickALine) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  screen.advance("cat notes.txt|wc\r\nnext");
  const float cw = h.view().cell_width();
  struct Case {
    int clicks;
    std::optional<std::string> want;
  };
  const Case cases[] = {{1, std::nullopt}, {2, "notes.txt"}, {3, "cat notes.txt|wc\n"}, {4, "cat notes.txt|wc\n"}};
  for (const Case& c : cases) {
    h.win().click(at_cell(1, cw, 0, 6.5f), gui::MouseButton::Left, c.clicks);
    EXPECT_EQ(screen.selection_text(), c.want) << c.clicks << " clicks";
  }
  h.win().click(at_cell(1, cw, 1, 1), gui::MouseButton::Left, 2);
  EXPECT_EQ(screen.selection_text(), "next");
}

TEST(CanvasSurface, CtrlCCopiesASelectionOnceThenInterruptsTheProgram) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  screen.advance("make test");
  const float cw = h.view().cell_width();
  h.win().click(at_cell(1, cw, 3, 3));
  // Copy with nothing selected writes nothing and says so.
  EXPECT_FALSE(h.view().copy_selection(h.win().window()));
  EXPECT_EQ(clipboard(h), std::nullopt);

  h.win().drag(at_cell(1, cw, 0, 0), at_cell(1, cw, 0, 8.9f));
  h.win().key("ctrl-c");
  EXPECT_EQ(clipboard(h), "make test");
  EXPECT_FALSE(h.port->sent.contains(id(1)));
  EXPECT_EQ(screen.selection_text(), std::nullopt);  // copied and cleared
  h.win().key("ctrl-c");
  EXPECT_EQ(h.port->sent[id(1)], "\x03");

  // The copy key binding copies and keeps the selection.
  h.win().click(at_cell(1, cw, 0, 5), gui::MouseButton::Left, 2);
  h.t.platform().write_clipboard({});
  h.win().key("ctrl-shift-c");
  EXPECT_EQ(clipboard(h), "test");
  EXPECT_EQ(screen.selection_text(), "test");
  EXPECT_EQ(h.port->sent[id(1)], "\x03");
}

TEST(CanvasSurface, ADragSelectsEvenWhenTheProgramAskedForMouseReports) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  screen.advance("\x1b[?1000h\x1b[?1006hpick me");
  const float cw = h.view().cell_width();
  h.win().drag(at_cell(1, cw, 0, 0.2f), at_cell(1, cw, 0, 3.8f));
  EXPECT_EQ(screen.selection_text(), "pick");
  EXPECT_FALSE(h.port->sent.contains(id(1)));
}

TEST(CanvasSurface, TheSelectionFollowsItsTextAsOutputScrolls) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  screen.advance("first line\r\nsecond");
  const float cw = h.view().cell_width();
  h.win().click(at_cell(1, cw, 1, 1), gui::MouseButton::Left, 2);
  ASSERT_EQ(screen.selection_text(), "second");
  for (int i = 0; i < 3; ++i) screen.advance("\r\n" + std::string(23, '\n'));  // the model is 24 rows tall
  EXPECT_EQ(screen.selection_text(), "second");
  h.port->dirty.insert(id(1));
  EXPECT_FALSE(h.port->frame(*h.node(1)).snapshot->selection);  // scrolled out of view
  // One line short of the top of the history, "second" is the top row.
  screen.scroll(static_cast<int32_t>(screen.history_size()) - 1);
  h.port->dirty.insert(id(1));
  const auto shot = h.port->frame(*h.node(1)).snapshot;
  ASSERT_TRUE(shot->selection);
  EXPECT_EQ(shot->selection->start_row, 0);
  EXPECT_EQ(shot->selection->start_col, 0);
  EXPECT_EQ(shot->selection->end_col, 5);
}

TEST(CanvasSurface, SelectionAndItsHighlightLineUpWithTheCellsAtAnyZoom) {
  for (const float zoom : {0.6f, 1.0f, 2.0f}) {
    Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
    auto& screen = h.port->screen(1);
    screen.advance("alpha beta gamma");
    h.port->controller().camera.zoom = zoom;
    h.win().window().refresh();
    h.t.run_until_parked();
    const float cw = h.view().cell_width();
    h.win().click(at_cell(zoom, cw, 2, 30));
    const gui::PixelBuffer before = h.win().render();
    h.win().drag(at_cell(zoom, cw, 0, 6.1f), at_cell(zoom, cw, 0, 9.9f));
    EXPECT_EQ(screen.selection_text(), "beta") << "zoom " << zoom;
    const Changed c = changed(before, h.win().render());
    const float left = 96 * zoom + 1 + (8 + 6 * cw) * zoom, top = 96 * zoom + (32 + 8) * zoom;
    EXPECT_GE(c.x0, std::floor(left) - 1) << "zoom " << zoom;
    EXPECT_LE(c.x1, std::ceil(left + 4 * cw * zoom) + 1) << "zoom " << zoom;
    EXPECT_GE(c.y0, std::floor(top) - 1) << "zoom " << zoom;
    EXPECT_LE(c.y1, std::ceil(top + 18 * zoom) + 1) << "zoom " << zoom;
    EXPECT_GT(c.count, 4 * cw * 18 * zoom * zoom / 2) << "zoom " << zoom;
  }
}

TEST(CanvasSurface, TheHighlightShowsOverCellsWithTheirOwnBackground) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  screen.advance("\x1b[42mgreen\x1b[0m");
  const float cw = h.view().cell_width();
  h.win().click(at_cell(1, cw, 3, 3));
  const gui::PixelBuffer before = h.win().render();
  h.win().click(at_cell(1, cw, 0, 2), gui::MouseButton::Left, 2);
  ASSERT_EQ(screen.selection_text(), "green");
  const Changed c = changed(before, h.win().render());
  EXPECT_GT(c.count, 5 * cw * 18 / 2);
  EXPECT_LE(c.x1, 96 + 1 + 8 + 5 * cw);
}

TEST(CanvasSurface, CtrlClickOpensAWebLinkAndAPlainClickSaysHow) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto& screen = h.port->screen(1);
  screen.advance("docs: https://example.com/a_(b).\r\n\x1b]8;;file:///etc/passwd\x1b\\local\x1b]8;;\x1b\\");
  const float cw = h.view().cell_width();
  h.win().click(at_cell(1, cw, 0, 12));
  EXPECT_EQ(h.win().find("#canvas-notice")->name, "Ctrl+click opens the link");
  EXPECT_TRUE(h.t.platform().opened_urls().empty());
  h.win().click(at_cell(1, cw, 0, 12), gui::MouseButton::Left, 1, {.control = true});
  EXPECT_EQ(h.t.platform().opened_urls(), std::vector<std::string>{"https://example.com/a_(b)"});
  // A link that is not a web address opens nothing and selects nothing.
  h.win().click(at_cell(1, cw, 3, 3));
  EXPECT_FALSE(h.win().find("#canvas-notice"));
  h.win().drag(at_cell(1, cw, 0, 0), at_cell(1, cw, 0, 3.9f));
  ASSERT_EQ(screen.selection_text(), "docs");
  h.win().click(at_cell(1, cw, 1, 2), gui::MouseButton::Left, 1, {.control = true});
  EXPECT_EQ(h.t.platform().opened_urls().size(), 1u);
  EXPECT_EQ(screen.selection_text(), "docs");
}

TEST(CanvasSurface, ToolbarAndZoomGroupDriveTheController) {
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  EXPECT_EQ(h.win().find("#zoom-reset")->name, "Reset zoom, now 100%");
  h.win().click("#tool-terminal");
  EXPECT_EQ(h.port->controller().tool, model::NodeKind::Terminal);
  EXPECT_TRUE(h.win().find("#canvas-notice"));
  h.win().click("#tool-select");
  EXPECT_FALSE(h.port->controller().tool.has_value());
  h.win().click("#zoom-in");
  EXPECT_FLOAT_EQ(h.port->controller().camera.zoom, 1.1f);
  EXPECT_EQ(h.win().find("#zoom-reset")->name, "Reset zoom, now 110%");
  h.win().click("#zoom-reset");
  EXPECT_FLOAT_EQ(h.port->controller().camera.zoom, 1.0f);
  EXPECT_TRUE(h.port->doc().nodes.size() == 1);
}

TEST(CanvasSurface, TheToolBarOffersItsToolsAndAPortalFromTheFileIsDrawn) {
  Harness h(canvas({app_core::fixture::node(1, model::NodeKind::Portal, "Loaded portal", 96, 96, 360, 456)}));
  for (const char* tool : {"#tool-select", "#tool-terminal", "#tool-note", "#tool-rect", "#tool-label", "#tool-text"}) {
    EXPECT_TRUE(h.win().find(tool)) << tool;
  }
  EXPECT_FALSE(h.win().find("#tool-portal"));  // portals come from the menu and the palette

  // The portal from the file is drawn: its card differs from the canvas.
  const gui::PixelBuffer px = h.win().render();
  EXPECT_NE(px.at(96 + 100, 96 + 200), px.at(900, 700));

  // With nothing selected the letters of the tools arm theirs.
  h.win().click({1200, 800});
  const std::pair<const char*, model::NodeKind> drawing[] = {{"n", model::NodeKind::MarkdownNote},
                                                             {"r", model::NodeKind::Rectangle},
                                                             {"l", model::NodeKind::Label},
                                                             {"t", model::NodeKind::TextBlock}};
  for (const auto& [key, kind] : drawing) {
    h.win().key(key);
    EXPECT_EQ(h.port->controller().tool, kind) << key;
    h.win().key("escape");
  }
}

TEST(CanvasSurface, APortalsPageTakesPressesTheWheelAndKeysAtTheMappedPoint) {
  using bridge_wire::portal::PortalOp;
  using bridge_wire::portal::PortalSelector;
  // 1280 × 800 in a node 400 wide: drawn 400 × 250 from 56 below its top.
  Harness h(canvas({app_core::fixture::node(1, model::NodeKind::Portal, "Docs", 96, 96, 400, 456)}));
  h.portals->portal_pages[1] = PortalPage{1280, 800, 1};
  h.win().click({96 + 200, 96 + 56 + 125});
  ASSERT_EQ(h.portals->portal_ops.size(), 1u);
  EXPECT_EQ(h.portals->portal_ops[0].second,
            (PortalOp{PortalOp::Click{PortalSelector{PortalSelector::Point{640, 400}}}}));

  // The band's back button, and its empty rest.
  h.win().click({96 + 10, 96 + 44});
  ASSERT_EQ(h.portals->portal_ops.size(), 2u);
  EXPECT_EQ(h.portals->portal_ops[1].second, (PortalOp{PortalOp::Evaluate{"history.back()"}}));
  h.win().click({96 + 300, 96 + 44});
  EXPECT_EQ(h.portals->portal_ops.size(), 2u);

  // Entered by the press on its page: the wheel scrolls the page, not the
  // canvas, by page pixels.
  h.win().click({96 + 200, 96 + 56 + 125});
  const auto camera = h.port->controller().camera;
  h.win().wheel({96 + 200, 96 + 56 + 125}, {0, -20}, false);
  ASSERT_EQ(h.portals->portal_ops.size(), 4u);
  const auto* scroll = h.portals->portal_ops[3].second.get_if<PortalOp::Scroll>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->direction, bridge_wire::portal::ScrollDirection::Down);
  EXPECT_EQ(scroll->pixels, 64u);
  EXPECT_EQ(h.port->controller().camera, camera);
  h.win().key("f5");  // Enter itself is the canvas's: it enters the selected node
  ASSERT_EQ(h.portals->portal_ops.size(), 5u);
  EXPECT_EQ(h.portals->portal_ops[4].second.get_if<PortalOp::Key>()->key.key, "F5");
  // Letters are the page's text, never the canvas's tool keys ("n" arms
  // the note tool on the canvas).
  h.win().type("né");
  ASSERT_EQ(h.portals->portal_ops.size(), 7u);
  EXPECT_EQ(h.portals->portal_ops[5].second, (PortalOp{PortalOp::Type{std::nullopt, "n"}}));
  EXPECT_EQ(h.portals->portal_ops[6].second, (PortalOp{PortalOp::Type{std::nullopt, "é"}}));
  EXPECT_EQ(h.port->controller().tool, std::nullopt);

  // A press on the empty canvas leaves the page: the wheel pans again.
  h.win().click({1200, 800});
  h.win().wheel({96 + 200, 96 + 56 + 125}, {0, -20}, false);
  EXPECT_EQ(h.portals->portal_ops.size(), 7u);
}

// The window's frame around the canvas, as the workbench draws it: a title
// bar above and a sidebar on the left.
struct Framed {
  Framed(gui::Cx<Framed>&, gui::Handle<CanvasSurface> surface) : surface(std::move(surface)) {}
  gui::Element render(gui::Window&, gui::Cx<Framed>&) {
    gui::Block canvas_area;
    canvas_area.flex_1().h_full().column().child(gui::view(surface));
    gui::Block below;
    below.flex_1().w_full().row().child(gui::block().width(280).h_full()).child(std::move(canvas_area));
    gui::Block root;
    root.size_full().column().child(gui::block().height(36).w_full()).child(std::move(below));
    return root;
  }
  gui::Handle<CanvasSurface> surface;
};

TEST(CanvasSurface, TheMenuOpensAtThePointerAndStaysInsideTheCanvas) {
  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  bind_keys(t.app());
  auto port = std::make_shared<testing::ModelPort>(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  auto surface = t.app().create<CanvasSurface>(testing::with_fakes(port));
  auto framed = t.app().create<Framed>(surface);
  auto w = t.open_window({1440, 900}, [&](gui::Window&, gui::App&) { return gui::AnyView(framed); });

  struct Case {
    gui::Point press;
    gui::Point corner;  // where the menu's top-left corner must be
  };
  const Case cases[] = {
      {{600, 300}, {600, 300}},                     // at the pointer
      {{1420, 300}, {1440 - 220 - 8, 300}},         // near the right edge: moved in
      {{600, 880}, {600, 900 - (30 * 9 + 8) - 8}},  // near the bottom (nine entries): moved up, whole
      {{284, 40}, {288, 44}},                       // at the canvas's corner: 8 from its edges
  };
  for (const Case& k : cases) {
    w.click(k.press, gui::MouseButton::Right);
    const auto menu = w.find("#context-menu");
    ASSERT_TRUE(menu) << k.press.x << "," << k.press.y;
    EXPECT_FLOAT_EQ(menu->bounds.origin.x, k.corner.x) << k.press.x << "," << k.press.y;
    EXPECT_FLOAT_EQ(menu->bounds.origin.y, k.corner.y) << k.press.x << "," << k.press.y;
    EXPECT_LE(menu->bounds.bottom(), 900 - 8);
    EXPECT_LE(menu->bounds.right(), 1440 - 8);
    w.key("escape");
    ASSERT_FALSE(w.find("#context-menu"));
  }
}

TEST(CanvasSurface, DeletingATerminalThatRunsAJobAsksAndEnterOrEscapeAnswers) {
  Harness h(canvas({terminal(1, "Busy", 96, 96, 480, 432), terminal(2, "Idle", 816, 96, 480, 432)}));
  h.port->busy = {id(1)};
  h.win().click({300, 110});
  h.win().key("delete");
  const auto dialog = h.win().find("#confirm-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->name, "Delete 1 running terminal?");
  EXPECT_TRUE(dialog->focused);
  EXPECT_EQ(h.win().find("#confirm-keep")->name, "Keep (Esc)");
  EXPECT_EQ(h.win().find("#confirm-accept")->name, "Delete (Enter)");
  // Escape is the dialog's: it keeps the node and does not reach the canvas.
  h.win().key("escape");
  EXPECT_FALSE(h.win().find("#confirm-dialog"));
  EXPECT_EQ(h.port->answers, std::vector<bool>{false});
  EXPECT_EQ(h.port->doc().nodes.size(), 2u);
  EXPECT_EQ(h.port->controller().selection, std::set<model::NodeId>{id(1)});
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().canvas().id()));

  h.win().key("delete");
  ASSERT_TRUE(h.win().find("#confirm-dialog"));
  h.win().key("enter");
  EXPECT_FALSE(h.win().find("#confirm-dialog"));
  EXPECT_EQ(h.port->answers, (std::vector<bool>{false, true}));
  ASSERT_EQ(h.port->doc().nodes.size(), 1u);
  EXPECT_EQ(h.port->doc().nodes[0].id, id(2));

  // The buttons answer too; a terminal without a job goes at once.
  h.port->busy = {id(2)};
  h.win().click({1000, 110});
  h.win().key("delete");
  h.win().click("#confirm-keep");
  EXPECT_EQ(h.port->doc().nodes.size(), 1u);
  h.port->busy.clear();
  h.win().key("delete");
  EXPECT_FALSE(h.win().find("#confirm-dialog"));
  EXPECT_TRUE(h.port->doc().nodes.empty());
}

TEST(CanvasSurface, CanvasNamesItsNodesAndSelection) {
  auto doc = canvas({terminal(1, "A"), terminal(2, "B"), terminal(3, "C")});
  EXPECT_EQ(canvas_name(doc, "Web", {}), "Canvas Web, 3 nodes");
  EXPECT_EQ(canvas_name(doc, "Web", {id(3), id(2), id(1)}), "Canvas Web, 3 nodes, selected: A and 2 more");
  EXPECT_EQ(zoom_percent(1.234f), "123%");
  EXPECT_EQ(zoom_percent(0.125f), "12%");
  EXPECT_EQ(zoom_percent(0.25f), "25%");
}

// ---- an agent's options, role and account

namespace preset = model::node::preset;

std::vector<std::string> menu_ids_between(gui::testing::TestWindow& w, std::string_view first, std::string_view last) {
  std::vector<std::string> out;
  bool in = false;
  for (const auto& found : gui::testing::find_all(w.window(), "m-")) {
    if (found.id == first) in = true;
    if (in) out.push_back(found.id);
    if (found.id == last) break;
  }
  return out;
}

AgentChoices two_roles_and_a_pool() {
  return AgentChoices{.roles = {"Builder", "Reviewer"},
                      .role_always_asks = true,
                      .accounts = true,
                      .account_list = {{"claude-code-1", "Work"}, {"claude-code-2", "Home"}},
                      .key_in_use = AgentChoices::Key{2, 3}};
}

TEST(CanvasSurface, AnAgentsMenuOffersItsOptionsRoleAndAccountAndOpensTheirSheets) {
  auto doc = canvas({terminal(1, "Claude", 96, 96, 480, 432), terminal(2, "Shell", 700, 96, 480, 432)});
  doc.nodes[0].agent_preset = preset::ClaudeCode{};
  doc.nodes[0].agent_role = "Reviewer";
  doc.nodes[0].agent_account_id = "claude-code-1";
  for (auto& n : doc.nodes) n.draft = false;
  Harness h(std::move(doc));
  h.agents->choices = two_roles_and_a_pool();
  std::vector<OpenRoles> roles;
  int accounts = 0;
  auto on_roles = h.t.app().subscribe_raw(h.surface.id(), typeid(OpenRoles), [&](const void* e, gui::App&) {
    roles.push_back(*static_cast<const OpenRoles*>(e));
  });
  auto on_accounts =
      h.t.app().subscribe_raw(h.surface.id(), typeid(OpenAgentAccounts), [&](const void*, gui::App&) { ++accounts; });

  h.win().click({300, 300}, gui::MouseButton::Right);
  EXPECT_EQ(
      menu_ids_between(h.win(), "m-caption-Agent", "m-accounts"),
      (std::vector<std::string>{"m-caption-Agent", "m-orchestrator", "m-skip", "m-caption-Role", "m-role-none",
                                "m-role-Builder", "m-role-Reviewer", "m-roles", "m-caption-Account", "m-account-none",
                                "m-account-claude-code-1", "m-account-claude-code-2", "m-next-key", "m-accounts"}));
  EXPECT_EQ(h.win().find("#m-skip")->name, "Skip permission prompts (its role always asks)");
  EXPECT_EQ(h.win().find("#m-account-none")->name, "This computer's sign-in");
  EXPECT_EQ(h.win().find("#m-account-claude-code-2")->name, "Home");
  EXPECT_EQ(h.win().find("#m-next-key")->name, "Restart with next key (now 2 of 3)");
  EXPECT_EQ(h.win().find("#m-roles")->name, "Edit roles…");

  using Actions = std::vector<AgentAction>;
  const std::pair<const char*, AgentAction> clicks[] = {
      {"#m-orchestrator", agent_action::SetOption{id(1), option_change::Orchestrator{}}},
      {"#m-skip", agent_action::SetOption{id(1), option_change::SkipPermissions{}}},
      {"#m-role-Builder", agent_action::SetOption{id(1), option_change::Role{"Builder"}}},
      {"#m-role-none", agent_action::SetOption{id(1), option_change::Role{}}},
      {"#m-account-claude-code-2", agent_action::SetAccount{id(1), "claude-code-2"}},
      {"#m-account-none", agent_action::SetAccount{id(1), std::nullopt}},
      {"#m-next-key", agent_action::NextKey{id(1)}},
  };
  Actions expected;
  for (const auto& [entry, action] : clicks) {
    h.win().click({300, 300}, gui::MouseButton::Right);
    h.win().click(entry);
    EXPECT_FALSE(h.win().find("#context-menu")) << entry;
    expected.push_back(action);
  }
  EXPECT_EQ(h.agents->agent_actions, expected);

  // The sheets belong to the window: the surface asks for them.
  h.win().click({300, 300}, gui::MouseButton::Right);
  h.win().click("#m-roles");
  h.win().click({300, 300}, gui::MouseButton::Right);
  h.win().click("#m-accounts");
  h.win().click({888, 700}, gui::MouseButton::Right);
  h.win().click("#m-new-role");
  h.t.run_until_parked();
  EXPECT_EQ(roles, (std::vector<OpenRoles>{{.new_role = false}, {.new_role = true}}));
  EXPECT_EQ(accounts, 1);
  EXPECT_EQ(h.agents->agent_actions, expected) << "the sheets are no agent action";

  // A plain shell has none of it.
  h.win().click({900, 300}, gui::MouseButton::Right);
  EXPECT_FALSE(h.win().find("#m-caption-Agent"));
  EXPECT_FALSE(h.win().find("#m-roles"));
  EXPECT_FALSE(h.win().find("#m-accounts"));
}

// The check marks follow the node; a role that keeps its prompts leaves
// the skip entry unchecked whatever the flag says; a program without
// accounts has no Account block, and a terminal on no pool key no next key.
TEST(CanvasSurface, TheAgentChoicesMarkWhatTheNodeHasNow) {
  auto doc = canvas({terminal(1, "Claude", 96, 96, 480, 432)});
  auto& n = doc.nodes[0];
  n.agent_preset = preset::ClaudeCode{};
  n.agent_role = "Builder";
  n.agent_launch.skip_permissions = true;
  n.agent_account_id = "claude-code-2";
  testing::ModelPort port(doc);
  auto hints = [&](const AgentChoices& choices) {
    std::map<std::string, std::string> out;
    for (const auto& row :
         menu_rows(port.doc(), port.controller(), ui_tokens::Palette::dark(), target::Nodes{{id(1)}}, {}, choices)) {
      if (const auto* entry = std::get_if<MenuEntry>(&row)) out[entry->id] = entry->hint;
    }
    return out;
  };
  const std::string on(kChecked), off(kUnchecked);
  auto asks = hints(two_roles_and_a_pool());
  EXPECT_EQ(asks["m-orchestrator"], off);
  EXPECT_EQ(asks["m-skip"], off) << "its role always asks";
  EXPECT_EQ(asks["m-role-none"], off);
  EXPECT_EQ(asks["m-role-Builder"], on);
  EXPECT_EQ(asks["m-role-Reviewer"], off);
  EXPECT_EQ(asks["m-account-none"], off);
  EXPECT_EQ(asks["m-account-claude-code-2"], on);
  EXPECT_EQ(asks["m-account-claude-code-1"], off);
  EXPECT_EQ(asks["m-roles"], "");

  AgentChoices free = two_roles_and_a_pool();
  free.role_always_asks = false;
  free.key_in_use.reset();
  auto skips = hints(free);
  EXPECT_EQ(skips["m-skip"], on);
  EXPECT_FALSE(skips.contains("m-next-key"));
  free.accounts = false;
  auto bare = hints(free);
  EXPECT_FALSE(bare.contains("m-account-none"));
  EXPECT_FALSE(bare.contains("m-accounts"));
  EXPECT_TRUE(bare.contains("m-roles"));
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
