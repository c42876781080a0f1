/*
 * Drives the canvas surface through simulated clicks and keys and checks what the user and the
 * program in the terminal would get. The first three tests call the find bar's plain helpers for
 * counter, width and query; the later ones build a Harness, feed bytes to a terminal's screen
 * model, act through the window and read back elements, selection, scroll offset or sent text.
 * Most enter the terminal with a click first, since the find shortcut and the keys go to an
 * entered terminal. Pending work has to run before a result is read, which counter() and
 * open_find() do themselves.
 */
#include "korvale-desktop/canvas/surface/find/find_bar.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/testing/canvas_port.h"
#include "korvale-desktop/testing/surface_rig.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"

namespace korvale_desktop::canvas::surface {
namespace {

using app_core::fixture::canvas;
using app_core::fixture::id;
using app_core::fixture::terminal;

TEST(FindBar, TheCounterSaysWhereTheSearchStands) {
  // No position has two meanings, told apart by had_query: a search that found nothing says so,
  // while an empty field says nothing. A total of 999 reads as "999+", because counting stops
  // there and more may follow.
  struct Case {
    std::optional<FindPosition> position;
    bool had_query;
    std::string shown;
  };
  const Case cases[] = {
      {FindPosition{1, 998}, true, "1 of 998"},
      {FindPosition{998, 998}, true, "998 of 998"},
      {FindPosition{1, 999}, true, "1 of 999+"},
      {FindPosition{0, 999}, true, "0 of 999+"},  // the match lies past the count
      {std::nullopt, true, "No results"},
      {std::nullopt, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(find_counter(c.position, c.had_query), c.shown) << c.shown;
}

TEST(FindBar, TheBarIsSixteenNarrowerThanItsTerminalWithinLimits) {
  // Checks both limits and the values that just reach them: 150 - 16 = 134 is raised to 200, 216 -
  // 16 is exactly 200, 356 - 16 is exactly 340, and 900 - 16 = 884 is held at 340.
  const std::pair<float, float> cases[] = {{150, 200}, {216, 200}, {300, 284}, {356, 340}, {900, 340}};
  for (const auto& [terminal_width, bar] : cases) EXPECT_EQ(find_bar_width(terminal_width), bar) << terminal_width;
}

TEST(FindBar, AQueryKeepsItsFirst256Characters) {
  // The é is character 256 but takes two bytes in UTF-8, so the kept text is 257 bytes long. A
  // limit counted in bytes would cut the letter in half.
  const std::string long_query = std::string(255, 'a') + "éxyz";
  EXPECT_EQ(find_query(long_query), std::string(255, 'a') + "é");
  EXPECT_EQ(find_query("short"), "short");
}

struct Harness : testing::SurfaceRig {
  explicit Harness(model::WorkspaceDocument doc) : SurfaceRig(std::move(doc), {.text_fields = true}) {}
  std::string counter() {
    t.run_until_parked();
    auto found = win().find("#find-counter");
    // The fallback text keeps a missing counter apart from one that is there but empty, which
    // several tests expect.
    return found ? found->name : "(no counter)";
  }
  // Enters terminal 1 with a click on its body and opens the find bar.
  void open_find() {
    // The point lies inside the node of one_terminal(), which spans 96 to 576 across and 96 to 528
    // down. Without this click no terminal is entered and the shortcut opens nothing.
    win().click({300, 300});
    win().key("ctrl-shift-f");
    t.run_until_parked();
  }
};

model::WorkspaceDocument one_terminal() { return canvas({terminal(1, "Shell", 96, 96, 480, 432)}); }

// Numbers the lines from 1, so a test can search for one line by its number. The carriage return
// puts each new line back at the first column.
void print_lines(term::TerminalModel& screen, int count, std::string_view word) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += fmt::format("line {} {}\r\n", i, word);
  screen.advance(out);
}

TEST(FindBar, CountsMatchesOfARealScreenAndStopsCountingAt999) {
  struct Case {
    int lines;
    std::string typed;  // after typing "needle": the newest match
    std::string newer;  // after Shift+Enter: wrapped round to the oldest
  };
  // With 1200 lines the newest match lies beyond the 999 counted, so its place is given as 0.
  // Stepping newer from there wraps to the oldest match, which is within the count and reads 1;
  // stepping older wraps back.
  const Case cases[] = {
      {998, "998 of 998", "1 of 998"},
      {1200, "0 of 999+", "1 of 999+"},
  };
  for (const Case& c : cases) {
    Harness h(one_terminal());
    print_lines(h.port->screen(1), c.lines, "needle");
    h.open_find();
    ASSERT_TRUE(h.win().find("#find-bar")) << "no bar over the entered terminal";
    EXPECT_EQ(h.counter(), "") << "nothing searched yet";
    h.win().type("needle");
    EXPECT_EQ(h.counter(), c.typed) << c.lines;
    h.win().key("shift-enter");
    EXPECT_EQ(h.counter(), c.newer) << c.lines;
    h.win().key("enter");  // and back to the newest
    EXPECT_EQ(h.counter(), c.typed) << c.lines;
  }
}

TEST(FindBar, PatternCharactersAreMatchedLiterally) {
  Harness h(one_terminal());
  // Only the second line holds the query letter for letter. With the dot as a wildcard, "aab*[c"
  // on the third line would match too and the total would be 2.
  h.port->screen(1).advance("aXb plain\r\na.b*[c here\r\naab*[c not\r\n");
  h.open_find();
  h.win().type("a.b*[c");
  EXPECT_EQ(h.counter(), "1 of 1");
  // The current match is shown as the screen's selection, so the selected text tells which text
  // was found.
  EXPECT_EQ(h.port->models.at(id(1)).selection_text(), "a.b*[c");
  // Clearing the field clears the status and the highlight.
  for (int i = 0; i < 6; ++i) h.win().key("backspace");
  EXPECT_EQ(h.counter(), "");
  EXPECT_EQ(h.port->models.at(id(1)).selection_text(), std::nullopt);
  h.win().type("zzz");
  EXPECT_EQ(h.counter(), "No results");
}

TEST(FindBar, TheQueryStopsAt256Characters) {
  // The screen has exactly 256 letters in a row, so a query even one letter longer would find
  // nothing; "1 of 1" therefore shows that the search text was cut as well as the field.
  Harness h(one_terminal());
  // 256 letters on the screen; the query tries 300.
  h.port->screen(1).advance(std::string(256, 'q') + "\r\n");
  h.open_find();
  h.win().type(std::string(300, 'q'));
  h.t.run_until_parked();
  EXPECT_EQ(h.view().find().query_text(h.t.app()), std::string(256, 'q'));
  EXPECT_EQ(h.counter(), "1 of 1");
  // Set from code, the search still takes no more than the field would.
  h.t.app().update(h.surface, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
    s.find().run(std::string(300, 'q'), true, true);
    cx.notify();
  });
  EXPECT_EQ(h.counter(), "1 of 1");
}

TEST(FindBar, EscapeClosesTheBarAndTheTerminalHasTheKeysAgain) {
  Harness h(one_terminal());
  auto& screen = h.port->screen(1);
  print_lines(screen, 200, "needle");
  h.open_find();
  h.win().type("line 3 ");
  EXPECT_EQ(h.counter(), "1 of 1");
  EXPECT_GT(screen.display_offset(), 0u) << "scrolled to the match";
  h.win().key("escape");
  h.t.run_until_parked();
  EXPECT_FALSE(h.win().find("#find-bar"));
  EXPECT_EQ(screen.display_offset(), 0u) << "back at the bottom";
  EXPECT_EQ(screen.selection_text(), std::nullopt);
  EXPECT_EQ(h.view().focused_terminal(), id(1));
  h.win().type("ls");
  // Exactly "ls" was sent, so the query typed earlier stayed in the bar's field and did not reach
  // the program.
  EXPECT_EQ(h.port->sent[id(1)], "ls");
}

TEST(FindBar, TheCloseButtonClosesAndTheArrowsStep) {
  Harness h(one_terminal());
  print_lines(h.port->screen(1), 3, "needle");
  h.open_find();
  h.win().type("needle");
  EXPECT_EQ(h.counter(), "3 of 3");
  h.win().click("#find-older");
  EXPECT_EQ(h.counter(), "2 of 3");
  h.win().click("#find-newer");
  // The first click goes from 2 back to 3, the newest; the second wraps round to 1.
  h.win().click("#find-newer");
  EXPECT_EQ(h.counter(), "1 of 3");
  EXPECT_EQ(h.win().find("#find-close")->name, "Close find");
  h.win().click("#find-close");
  h.t.run_until_parked();
  EXPECT_FALSE(h.win().find("#find-bar"));
  EXPECT_EQ(h.view().focused_terminal(), id(1));
}

TEST(FindBar, OpensOnlyOverAnEnteredTerminal) {
  Harness h(one_terminal());
  h.win().click({1200, 800});  // the empty canvas: no terminal entered
  h.win().key("ctrl-shift-f");
  h.t.run_until_parked();
  EXPECT_FALSE(h.view().find().shown);
  EXPECT_FALSE(h.win().find("#find-bar"));
}

// Over the header band at the terminal's top right, clear of its rows; a
// terminal at the canvas's very top, with no room above, has it 8 pixels
// inside its body instead.
TEST(FindBar, SitsOverTheTerminalsHeaderClearOfItsRows) {
  Harness h(one_terminal());
  h.open_find();
  const auto bar = h.win().find("#find-bar");
  ASSERT_TRUE(bar);
  // The body spans x 97 to 575 and starts 32 below the node's top.
  EXPECT_FLOAT_EQ(bar->bounds.size.width, 340);
  // The body starts one pixel inside the node at 97 and is 478 wide, so the bar's right edge is at
  // 567, 8 pixels in from the body's right edge. Its width is the upper limit of 340, as 478 - 16
  // is more.
  EXPECT_FLOAT_EQ(bar->bounds.origin.x + bar->bounds.size.width, 97 + 478 - 8);
  EXPECT_FLOAT_EQ(bar->bounds.size.height, kFindBarHeight);
  // The body starts at 128, so the bar ends at 126 and leaves a gap of 2 pixels above the first
  // row.
  EXPECT_FLOAT_EQ(bar->bounds.bottom(), 96 + 32 - 2);

  // With the node at 0 the body starts at 32, which puts the bar's top at 40.
  Harness top(canvas({terminal(1, "Shell", 96, 0, 480, 432)}));
  top.open_find();
  const auto inside = top.win().find("#find-bar");
  ASSERT_TRUE(inside);
  EXPECT_FLOAT_EQ(inside->bounds.origin.y, 32 + 8);
}

// ---- links and paste

gui::Point at_row(int row) { return {96 + 1 + 8 + 4, 96 + 32 + 8 + 18.0f * static_cast<float>(row) + 9}; }

TEST(TerminalLinks, CtrlClickOpensOnlyWebAddressesWithAHost) {
  struct Case {
    std::string address;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.org/a?b", true},
      {"http://example.org", true},
      {"https:///etc/passwd", false},  // no host
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.org", false},
  };
  for (const Case& c : cases) {
    Harness h(one_terminal());
    // The program names the address as a hyperlink on the word "go".
    h.port->screen(1).advance("\x1b]8;;" + c.address + "\x1b\\go\x1b]8;;\x1b\\ there");
    // Row 0 gives the point (109, 145): a few pixels into the first cell and halfway down an 18
    // pixel row, so on the "g" of "go". The visible word is not an address, so what opens must
    // come from the hyperlink.
    h.win().click(at_row(0), gui::MouseButton::Left, 1, {.control = true});
    const std::vector<std::string> expected =
        c.opens ? std::vector<std::string>{c.address} : std::vector<std::string>{};
    // Comparing the whole list also checks that an address is opened once and unchanged.
    EXPECT_EQ(h.t.platform().opened_urls(), expected) << c.address;
    // Whatever its scheme, a link under Ctrl+click starts no selection.
    EXPECT_EQ(h.port->models.at(id(1)).selection_text(), std::nullopt) << c.address;
  }
}

TEST(TerminalPaste, ABracketedPasteCarriesNoEscapeOfThePastedText) {
  struct Case {
    bool bracketed;
    std::string sent;
  };
  // The text holds the sequence that ends a bracketed paste. Sent as it is, it would end the paste
  // after "one" and the rest would count as typed. In bracketed mode the escape characters are
  // dropped and the other characters stay; in both modes "\r\n" and "\n" each become one "\r".
  const std::string pasted = "one\x1b[201~\x1b]0;x\atwo\r\nthree\n";
  const Case cases[] = {
      {true, "\x1b[200~one[201~]0;x\atwo\rthree\r\x1b[201~"},
      {false, "one\x1b[201~\x1b]0;x\atwo\rthree\r"},
  };
  for (const Case& c : cases) {
    Harness h(one_terminal());
    auto& screen = h.port->screen(1);
    // The program itself turns bracketed paste on, by writing this sequence to its screen.
    if (c.bracketed) screen.advance("\x1b[?2004h");
    h.win().click({300, 300});
    h.t.platform().write_clipboard(gui::ClipboardItem{pasted, {}, {}});
    h.win().key("ctrl-v");
    EXPECT_EQ(h.port->sent[id(1)], c.sent) << c.bracketed;
  }
}

// ---- the other nodes a user works inside

TEST(NodeInput, APressEntersThePortalOrFileItLandsOnAndTerminalsStillTakeKeys) {
  Harness h(canvas({terminal(1, "Shell", 96, 96, 480, 432),
                    app_core::fixture::node(2, model::NodeKind::Portal, "Page", 700, 96, 300, 300),
                    app_core::fixture::node(3, model::NodeKind::FileTree, "Files", 700, 500, 300, 300)}));
  h.port->screen(1);
  struct Step {
    gui::Point press;
    std::optional<model::NodeId> portal, file, terminal;
  };
  // The steps share one harness, so each press must also leave what the step before it entered;
  // that is why every row states all three values. The last point lies right of the terminal, left
  // of the other two nodes and so on none of them.
  const Step steps[] = {
      {{850, 250}, id(2), std::nullopt, std::nullopt},
      {{850, 650}, std::nullopt, id(3), std::nullopt},
      {{300, 300}, std::nullopt, std::nullopt, id(1)},
      {{640, 700}, std::nullopt, std::nullopt, std::nullopt},  // the empty canvas
  };
  for (const Step& s : steps) {
    h.win().click(s.press);
    EXPECT_EQ(h.view().nodes().entered_portal, s.portal) << s.press.x << "," << s.press.y;
    EXPECT_EQ(h.view().nodes().entered_file, s.file) << s.press.x << "," << s.press.y;
    EXPECT_EQ(h.view().focused_terminal(), s.terminal) << s.press.x << "," << s.press.y;
  }
  h.win().click({300, 300});
  h.win().type("ls");
  h.win().key("enter");
  // Enter arrives as a carriage return, and the earlier presses on the nodes sent the terminal
  // nothing.
  EXPECT_EQ(h.port->sent[id(1)], "ls\r");
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
