/*
 * Checks the list of waiting terminals at two levels: needs_you and rail_focus as plain functions
 * over tables of cases, then the drawn panel through a rig that clicks, moves the focus and looks
 * elements up by id. The rig tests fill the fake ports first and redraw next, because the panel
 * reads what is waiting while it draws and a lookup before that sees the old frame. The same rig
 * also covers the banner of what agents recorded and files dropped on the canvas.
 */
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/surface/actions/actions.h"
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you_list.h"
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

// Gives each entry a prompt made from its node, such as "question-7", so a later check can tell
// which row an answer came from. The fields are filled by position, so they depend on the order in
// Waiting. Kind and keys are set apart: an approval need not be answerable.
Waiting wait(uint64_t node, WaitKind kind, bool keys = false) {
  Waiting w{fmt::format("Agent {}", node), "needs input", fmt::format("question-{}", node), false, id(node), kind};
  if (kind == WaitKind::Approval) w.detail = "needs approval: Allow edit? (y/n)";
  w.answerable = keys;
  return w;
}

// Reads the rows in drawn order, after sorting and the cap of six, not everything that waits.
std::vector<uint64_t> row_nodes(const NeedsYou& list) {
  std::vector<uint64_t> out;
  for (const auto& w : list.rows) out.push_back(w.node.value);
  return out;
}

TEST(NeedsYou, OrdersByKindThenNodeAndShowsAtMostSixRows) {
  using K = WaitKind;
  // The header counts all that wait, while rows holds just the ids expected to be listed.
  struct Case {
    const char* what;
    std::vector<Waiting> waiting;
    std::vector<uint64_t> rows;
    std::string header;
    bool hint;
  };
  // The order is approval, input, failed, bell, then the lower id. In "six of nine", approvals 1
  // and 2, inputs 4, 5 and 6 and failed 3 fill the six rows; bells 7 to 9 are left out but still
  // counted. In the hint case node 9 comes last in the input, yet leads as the one approval and
  // pushes 6, 7 and 8 out.
  const Case cases[] = {
      {"kinds before ids",
       {wait(1, K::Bell), wait(2, K::Failed), wait(3, K::Input), wait(4, K::Approval)},
       {4, 3, 2, 1},
       "Needs you · 4",
       false},
      {"ids within a kind",
       {wait(9, K::Approval), wait(2, K::Approval), wait(5, K::Input), wait(3, K::Input)},
       {2, 9, 3, 5},
       "Needs you · 4",
       false},
      {"six of nine",
       {wait(9, K::Bell), wait(8, K::Bell), wait(7, K::Bell), wait(6, K::Input), wait(5, K::Input), wait(4, K::Input),
        wait(3, K::Failed), wait(2, K::Approval), wait(1, K::Approval)},
       {1, 2, 4, 5, 6, 3},
       "Needs you · 9",
       false},
      {"the hint for an answerable seventh",
       {wait(1, K::Input), wait(2, K::Input), wait(3, K::Input), wait(4, K::Input), wait(5, K::Input),
        wait(6, K::Input), wait(7, K::Input), wait(8, K::Failed), wait(9, K::Approval, true)},
       {9, 1, 2, 3, 4, 5},
       "Needs you · 9",
       true},
      {"an approval without keys gives no hint", {wait(3, K::Approval)}, {3}, "Needs you · 1", false},
  };
  for (const Case& c : cases) {
    const auto list = needs_you(c.waiting);
    // Must stop the test here, since the checks below dereference the list.
    ASSERT_TRUE(list) << c.what;
    EXPECT_EQ(row_nodes(*list), c.rows) << c.what;
    EXPECT_EQ(list->header, c.header) << c.what;
    EXPECT_EQ(list->hint.has_value(), c.hint) << c.what;
    if (c.hint) {
      EXPECT_EQ(*list->hint, "Ctrl+Shift+Y approves the first, Ctrl+Shift+N denies it");
    }
  }
  EXPECT_FALSE(needs_you({})) << "no list without a waiting terminal";
}

TEST(NeedsYou, FocusRulesKeepAKeyboardUserInsideTheList) {
  // The first four flags are the arguments of rail_focus in order, the last three the answer
  // expected of it.
  struct Case {
    const char* what;
    bool had, refocus, shown, changed;
    bool canvas, list, again;
  };
  // A row that vanishes under the focus takes two frames: the first sees had and changed and asks
  // only to look again, the second finds the focus lost with refocus set and puts it back in the
  // list. When the list itself goes there is nothing to wait for, and the canvas gets the focus in
  // the same frame.
  const Case cases[] = {
      {"nobody in the list: nothing moves", false, false, true, true, false, false, false},
      {"inside, rows unchanged", true, false, true, false, false, false, false},
      {"inside, rows changed: look again next frame", true, false, true, true, false, false, true},
      {"inside, the list went", true, false, false, true, true, false, false},
      {"asked again, focus lost with its row", false, true, true, false, false, true, false},
      {"asked again, still inside", true, true, true, false, false, false, false},
      {"asked again, the list went", false, true, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    const RailFocus f = rail_focus(c.had, c.refocus, c.shown, c.changed);
    EXPECT_EQ(f.focus_canvas, c.canvas) << c.what;
    EXPECT_EQ(f.focus_list, c.list) << c.what;
    EXPECT_EQ(f.refocus_next, c.again) << c.what;
  }
}

struct Harness : testing::SurfaceRig {
  using SurfaceRig::SurfaceRig;
  // True for a focused row or button inside the panel too, not just for the panel itself.
  bool list_has_focus() { return w->window().contains_focused(view().needs_you().list_focus.id()); }
};

// Ids 1 to 9 in one line, 120 apart: node 1 starts at x 96, node 9 at 1056, and a width of 96
// leaves gaps of 24.
model::WorkspaceDocument nine_terminals() {
  std::vector<model::StoredNode> nodes;
  for (uint64_t n = 1; n <= 9; ++n) {
    nodes.push_back(terminal(n, fmt::format("Agent {}", n), 96 + static_cast<float>(n - 1) * 120, 400, 96, 96));
  }
  return canvas(std::move(nodes));
}

TEST(NeedsYouList, NineWaitingTerminalsShowTheCountAndSixRows) {
  Harness h(nine_terminals());
  EXPECT_FALSE(h.win().find("#needs-you"));
  // Zero stands for no list, both before the first one and after the last row goes.
  EXPECT_EQ(*h.view().minimap().frame_state.rail_bottom, 0);
  for (uint64_t n = 1; n <= 9; ++n) {
    h.port->screen(n);
    // Nodes 1 and 2 are approvals with keys, the other seven input requests without, so one frame
    // shows both kinds of row.
    h.needs_you->waits.push_back(wait(n, n <= 2 ? WaitKind::Approval : WaitKind::Input, n <= 2));
  }
  h.redraw();
  const auto panel = h.win().find("#needs-you");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->name, "Needs you, 9");
  EXPECT_EQ(h.win().find("#needs-you-header")->name, "Needs you · 9");
  EXPECT_EQ(h.win().find("#needs-you-hint")->name, "Ctrl+Shift+Y approves the first, Ctrl+Shift+N denies it");
  int rows = 0;
  // Adds one for each id found, so the sum is the number of rows drawn.
  for (uint64_t n = 1; n <= 9; ++n) rows += h.win().find(fmt::format("#needs-you-{}", n)).has_value();
  EXPECT_EQ(rows, 6);
  EXPECT_FALSE(h.win().find("#needs-you-9")) << "the ninth has no row";
  EXPECT_EQ(h.win().find("#needs-you-title-1")->name, "Agent 1, needs approval: Allow edit? (y/n)");
  EXPECT_TRUE(h.win().find("#needs-you-approve-1"));
  EXPECT_EQ(h.win().find("#needs-you-approve-2")->name, "Approve Agent 2");
  EXPECT_FALSE(h.win().find("#needs-you-approve-3")) << "input requests are not answered with keys";
  // The probe reports where the list ends, for the minimap.
  EXPECT_GT(*h.view().minimap().frame_state.rail_bottom, 16 + 100);
  EXPECT_FLOAT_EQ(*h.view().minimap().frame_state.rail_bottom, panel->bounds.bottom());

  // An emptied list must also take back the edge it reported, or the minimap would keep making
  // room for a panel that is gone.
  h.needs_you->waits.clear();
  h.redraw();
  EXPECT_FALSE(h.win().find("#needs-you"));
  EXPECT_EQ(*h.view().minimap().frame_state.rail_bottom, 0);
}

TEST(NeedsYouList, ApproveTypesTheKeysIntoThatTerminalAndKeepsTheKeyboardInTheList) {
  Harness h(nine_terminals());
  for (uint64_t n : {4, 7}) {
    h.port->screen(n);
    h.needs_you->waits.push_back(wait(n, WaitKind::Approval, true));
  }
  h.redraw();
  // Node 7 is the second row, which shows that the key goes to the terminal of the clicked row and
  // not to the first.
  h.win().click("#needs-you-approve-7");
  EXPECT_EQ(h.port->sent[id(7)], "y");
  EXPECT_FALSE(h.port->sent.contains(id(4)));
  EXPECT_TRUE(h.list_has_focus());
  // The button sits inside a row whose own click enters the node, so this holds only while the
  // button keeps its click to itself.
  EXPECT_FALSE(h.view().focused_terminal()) << "answering does not enter the node";
  EXPECT_TRUE(h.port->controller().selection.empty());
  h.win().click("#needs-you-deny-4");
  EXPECT_EQ(h.port->sent[id(4)], "n");
  EXPECT_TRUE(h.list_has_focus());

  // Each answer names the question its row shows, for the canvas to hold
  // against the one the host asks when the answer comes: a row drawn anew
  // for a later question names that one.
  h.needs_you->waits[0].prompt = "a later question";
  h.redraw();
  h.win().click("#needs-you-approve-4");
  // In click order: approve 7, deny 4, then approve 4 with the replaced question.
  EXPECT_EQ(h.needs_you->answered_prompts,
            (std::vector<std::optional<std::string>>{"question-7", "question-4", "a later question"}));

  // Its text focuses the node once: the terminal takes the keyboard.
  h.win().click("#needs-you-title-4");
  EXPECT_EQ(h.view().focused_terminal(), id(4));
  EXPECT_EQ(h.port->controller().selection, std::set<model::NodeId>{id(4)});
}

TEST(NeedsYouList, TheKeyboardFollowsRowsThatGoAndLandsOnTheCanvasWhenTheLastGoes) {
  Harness h(nine_terminals());
  for (uint64_t n : {2, 5}) {
    h.port->screen(n);
    // No keys, so these rows have no buttons and the title is the one place in each to focus.
    h.needs_you->waits.push_back(wait(n, WaitKind::Input));
  }
  h.redraw();
  // Focusing the panel and stepping once lands on the first row, the same two steps the view takes
  // to restore the focus.
  h.win().window().focus(h.view().needs_you().list_focus);
  h.win().window().focus_next();
  h.redraw();
  ASSERT_TRUE(h.list_has_focus());

  h.needs_you->waits.erase(h.needs_you->waits.begin());  // the focused first row goes
  // The first redraw notices the changed rows and asks for another look; the second moves the
  // focus onto node 5.
  h.redraw();
  h.redraw();
  EXPECT_TRUE(h.list_has_focus()) << "onto the remaining row";
  h.needs_you->waits.clear();
  // One redraw is enough here, as a list that went hands the focus over at once.
  h.redraw();
  EXPECT_TRUE(h.win().window().is_focused(h.view().focus().canvas().id()));
}

TEST(AwayBanner, ListsWhatEachAgentRecordedUntilDismissed) {
  Harness h(canvas());
  EXPECT_FALSE(h.win().find("#away"));
  // The record is set on the surface itself rather than through a port, so the change has to be
  // notified and the pending work run before the card can be found.
  h.t.app().update(h.surface, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
    // Covers several entries joined by a semicolon, an agent with none, and a name that occurs
    // twice.
    s.banners().away =
        AwayRecord{1000, {{"Claude", {"finished its turn", "asked for approval"}}, {"Codex", {}}, {"Claude", {"x"}}}};
    cx.notify();
  });
  h.t.run_until_parked();
  const auto card = h.win().find("#away");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->name, "While you were away, since 5 min ago");
  EXPECT_EQ(h.win().find("#away-title")->name, "While you were away · since 5 min ago");
  EXPECT_EQ(h.win().find("#away-Claude")->name, "Claude: finished its turn; asked for approval");
  EXPECT_EQ(h.win().find("#away-Codex")->name, "Codex: ");
  EXPECT_EQ(h.win().find("#away-Claude-3")->name, "Claude: x") << "a repeated name keeps an id of its own";
  h.win().click("#away-dismiss");
  // Dismissing clears the record as well as the card, so a later frame cannot bring it back.
  EXPECT_FALSE(h.win().find("#away"));
  EXPECT_FALSE(h.view().banners().away);
}

TEST(CanvasDrops, FilesDroppedOnTheCanvasGoToItsPointAndOnATerminalIntoIt) {
  // The terminal spans 96 to 576 across and 96 to 528 down: the drops at (1000, 700) are meant to
  // miss it, the one at (300, 300) to hit it.
  Harness h(canvas({terminal(1, "A", 96, 96, 480, 432)}));
  h.port->screen(1);
  h.win().drop_files({1000, 700}, {});
  EXPECT_TRUE(h.share->shared.empty()) << "an empty drop does nothing";
  h.win().drop_files({1000, 700}, {"/tmp/a.txt", "/tmp/b.png"});
  ASSERT_EQ(h.share->shared.size(), 1u);
  EXPECT_FALSE(h.share->shared[0].target);
  // The drop arrives in window coordinates but is shared in canvas ones, so the expected point
  // goes through the same camera.
  const auto expected_at = h.port->controller().camera.to_canvas({1000, 700});
  EXPECT_EQ(h.share->shared[0].at, expected_at);
  EXPECT_EQ(h.share->shared[0].items,
            (std::vector<share::Item>{share::item::Path{"/tmp/a.txt"}, share::item::Path{"/tmp/b.png"}}));
  EXPECT_FALSE(h.view().focused_terminal());
  // A drop on a terminal also enters it, unlike the one on the open canvas above.
  h.win().drop_files({300, 300}, {"/tmp/a.txt"});
  EXPECT_EQ(h.view().focused_terminal(), id(1));
  ASSERT_EQ(h.share->shared.size(), 2u);
  EXPECT_EQ(h.share->shared[1].target, id(1));
  EXPECT_FALSE(h.share->shared[1].at) << "paths typed into the terminal, no cards";
  EXPECT_TRUE(h.port->doc().nodes.size() == 1) << "the port adds the cards, not the surface";
}

}  // namespace
}  // namespace korvale_desktop::canvas::surface
