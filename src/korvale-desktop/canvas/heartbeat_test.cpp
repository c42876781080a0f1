// The canvas view's periodic work and terminal harvest on a hub without a
// worker: the clock is the test's, the terminal screens are put on the hub
// by hand, and what the view does with them is read back.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/keys/key_rotation.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/agents/screens/screens.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/saving/saving.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

using namespace std::chrono_literals;
using machines::terminal_hub::TerminalHub;

// Nodes stand in one row without touching: each is 640 wide and starts 700 after the one before,
// so node 1 covers 700 to 1340 and node 2 starts at 1400. A higher id therefore lies further
// right, which the visibility test relies on.
model::StoredNode terminal_node(uint64_t id) {
  model::StoredNode node;
  node.id = NodeId{id};
  node.kind = model::NodeKind::Terminal;
  node.title = "shell " + std::to_string(id);
  node.x = static_cast<float>(id) * 700;
  node.width = 640;
  node.height = 480;
  return node;
}

// A view on a hub of its own, with counters for what the view asks of its surroundings. The
// callbacks hold this Rig's address, so a Rig must stay where it was built. The view is declared
// last and so lets go of its share before the hub, the folder and the counters end.
struct Rig {
  test_support::TempDir temp;
  TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  int redraws = 0;
  std::vector<std::string> clipboard;
  std::shared_ptr<CanvasView> view;

  explicit Rig(std::vector<uint64_t> terminals, std::pair<TerminalHub, machines::terminal_hub::JobReceiver> made =
                                                     TerminalHub::inner("/nonexistent-state", "desk-test", {}))
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    for (uint64_t id : terminals) document.nodes.push_back(terminal_node(id));
    // Above all the ids the tests place by hand, so that a node added later cannot collide with
    // one of them.
    document.next_node_id = 100;
    ViewDeps deps{.hub = hub, .redraw = [this] { ++redraws; }};
    deps.clipboard = [this](std::string text) { clipboard.push_back(std::move(text)); };
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry, std::move(deps));
  }
  // The host runs the node's terminal: its screen as the hub keeps it.
  machines::terminal_hub::SharedView runs(uint64_t node) {
    auto shown = machines::terminal_hub::make_view(host_wire::terminal::status::Running{}, node, 80, 24);
    // The hub files screens under the view's peer id for a node, not under the bare node number.
    // Running a node a second time replaces its screen.
    stage_of(hub).views().with([&](auto& views) { views.insert_or_assign(view->peer_id(NodeId{node}), shown); });
    return shown;
  }
};

TEST(CanvasHarvest, KeystrokesInNodeOrderClipboardOnlyFromTheFocusedTerminalBellsAlways) {
  Rig rig({2, 5, 9});
  auto two = rig.runs(2);
  auto five = rig.runs(5);
  auto nine = rig.runs(9);  // a bell in a terminal the user does not look at
  const auto t0 = Clock::now();
  // Terminal 5 is stamped 1 ms before terminal 2, yet the stamps are expected as 2, then 5: the
  // order follows the node ids and not the time.
  five->lock()->answered_input = t0 + 1ms;
  two->lock()->answered_input = t0 + 2ms;
  two->lock()->clipboard = "from two";
  five->lock()->clipboard = "from five";
  nine->lock()->bell_at = t0 + 3ms;
  rig.view->agents().set_focused_terminal(NodeId{5});

  // Building the view and moving the focus may already have asked for redraws; only those of the
  // harvest count here.
  rig.redraws = 0;
  rig.view->agents().screens().harvest(t0 + 5ms);
  EXPECT_EQ(rig.view->agents().screens().take_key_stamps(), (std::vector<Clock::time_point>{t0 + 2ms, t0 + 1ms}));
  EXPECT_TRUE(rig.view->agents().screens().take_key_stamps().empty()) << "handed out once";
  EXPECT_EQ(rig.clipboard, (std::vector<std::string>{"from five"}));
  EXPECT_EQ(rig.view->agents().screens().bell_flash(NodeId{9}), t0 + 3ms);
  EXPECT_FALSE(rig.view->agents().screens().bell_flash(NodeId{2}));
  EXPECT_EQ(rig.redraws, 1);
  // Every fact was taken out of the screens; the unfocused terminal's
  // clipboard text is gone, not kept for a later focus.
  EXPECT_FALSE(two->lock()->answered_input);
  EXPECT_FALSE(two->lock()->clipboard);
  EXPECT_FALSE(nine->lock()->bell_at);
  // The terminal whose clipboard text was dropped gets the focus now. Had the text been kept
  // anywhere, this second harvest would deliver it and the count would be 2.
  rig.view->agents().set_focused_terminal(NodeId{2});
  rig.view->agents().screens().harvest(t0 + 6ms);
  EXPECT_EQ(rig.clipboard.size(), 1u);
}

TEST(CanvasHarvest, OnlyChangedScreensInViewAreSnapshotted) {
  Rig rig({1, 5});  // the first in view, the other far to its right
  // Node 1 starts at x 700 and node 5 at 3500. Both are checked first, since the rest of the test
  // means nothing if the starting camera shows both or neither.
  ASSERT_TRUE(rig.view->agents().screens().node_visible(NodeId{1}));
  ASSERT_FALSE(rig.view->agents().screens().node_visible(NodeId{5}));
  auto one = rig.runs(1);
  auto five = rig.runs(5);
  rig.view->agents().screens().harvest();
  EXPECT_FALSE(one->lock()->dirty);
  EXPECT_TRUE(five->lock()->dirty) << "kept for the first render that shows it";
  // The lock is a temporary that ends with this statement. Kept in a variable, it would still be
  // held when the screen is locked again below.
  const auto first = rig.view->agents().screens().snapshot_of(NodeId{1}, *one->lock());
  one->lock()->model.advance("hello");
  // The test stands in for a reader thread here: it changes the model and raises the flag itself,
  // as snapshots are renewed only for screens marked dirty.
  one->lock()->dirty = true;
  rig.view->agents().screens().snapshot_visible();
  const auto second = rig.view->agents().screens().snapshot_of(NodeId{1}, *one->lock());
  EXPECT_NE(first, second) << "a changed screen gives a new snapshot; a paint keeps the old one alive";
  EXPECT_TRUE(five->lock()->dirty);
}

// Node 1 is in the document but has no screen on the hub. The harvest must pass over it and still
// reach node 2.
TEST(CanvasHarvest, ANodeWithoutAScreenIsSkipped) {
  Rig rig({1, 2});
  auto two = rig.runs(2);
  two->lock()->answered_input = Clock::now();
  rig.view->agents().screens().harvest();
  EXPECT_EQ(rig.view->agents().screens().take_key_stamps().size(), 1u);
}

TEST(CanvasTicks, HeartbeatEveryHalfSecondRedrawEveryFifteenAndOnceAfterABell) {
  Rig rig({3});
  const auto t0 = Clock::now();
  // The first heartbeat comes half a second after the first tick.
  EXPECT_EQ(rig.view->periodic().tick(t0), 500ms);
  // A tick returns the wait until the next due work: the heartbeat is set for 500 ms, so 300 ms
  // remain at 200 ms.
  EXPECT_EQ(rig.view->periodic().tick(t0 + 200ms), 300ms);
  rig.redraws = 0;
  // A heartbeat is due at its exact time, and the next is counted from this tick, at 1000 ms.
  EXPECT_EQ(rig.view->periodic().tick(t0 + 500ms), 500ms);
  EXPECT_EQ(rig.redraws, 0) << "a heartbeat that changed nothing paints nothing";
  auto three = rig.runs(3);
  // The bell rings at 600 ms, so its flash is over at 2100 ms. Until then the nearer heartbeat
  // decides the wait: 300 ms at 700 ms, and 500 ms at 1000 ms.
  three->lock()->bell_at = t0 + 600ms;
  rig.view->agents().screens().harvest(t0 + 600ms);
  rig.redraws = 0;
  // The bell's flash ends 1.5 s on: one redraw then.
  EXPECT_EQ(rig.view->periodic().tick(t0 + 700ms), 300ms);
  EXPECT_EQ(rig.view->periodic().tick(t0 + 1000ms), 500ms);
  EXPECT_EQ(rig.redraws, 0);
  rig.view->periodic().tick(t0 + 2100ms);
  EXPECT_EQ(rig.redraws, 1);
  // The end of the flash was used up by the tick before, so this one runs a heartbeat and paints
  // nothing.
  rig.view->periodic().tick(t0 + 2500ms);
  EXPECT_EQ(rig.redraws, 1);
  // The 15 s are counted from the first tick; the bell's extra redraw at 2100 ms did not push them
  // back.
  rig.view->periodic().tick(t0 + 15s);
  EXPECT_EQ(rig.redraws, 2) << "the clock-dependent texts";
}

TEST(CanvasTicks, AHeldTaskWithoutARotatingPoolRestartsNothingAndLeavesNoRecord) {
  Rig rig({4});
  rig.runs(4);
  // The task is put straight into the hub's queue for this canvas, held for the running terminal
  // 4.
  stage_of(rig.hub).queued().with([&](auto& queued) {
    queued[rig.view->canvas_key()] = {host_wire::bridge::QueuedTask{.id = "t1", .sender = 7, .recipient = 4,
                                                                    .created_at_ms = 1, .held = "usage limit"}};
  });
  const auto t0 = Clock::now();
  // The first tick only sets the times. The heartbeat that could act on the held task comes with
  // the second, 500 ms later.
  rig.view->periodic().tick(t0);
  rig.view->periodic().tick(t0 + 500ms);
  EXPECT_TRUE(rig.view->agents().keys().rotations().empty());
  EXPECT_FALSE(rig.view->agents().restarts().status(NodeId{4}));
}

TEST(CanvasClosedDown, WhatWasPendingIsWrittenAndNothingAfter) {
  test_support::TempDir temp;
  auto started = store::DocumentWriter::start(50ms);
  auto writer = std::make_shared<store::DocumentWriter>(std::move(started.writer));
  auto [hub, jobs] = TerminalHub::inner("/nonexistent-state", "desk-test", {});
  auto entry = korvale_desktop::testing::main_canvas_entry();
  auto view = CanvasView::create(OpenedDocument{fresh_document(entry, "Home"), temp / "S.json", false}, entry,
                                 ViewDeps{.hub = hub, .writer = writer});
  std::vector<app_core::AppCommand> note;
  note.emplace_back(app_core::command::AddNode{"kept", {0, 0, 240, 160}, model::NodeKind::MarkdownNote});
  (void)view->apply(std::move(note));
  view->saving().close_down();
  // The file is read without any wait, so the added note must be on disk by the time close_down
  // returns.
  const std::string written = test_support::read_text(temp / "S.json");
  EXPECT_NE(written.find("\"kept\""), std::string::npos) << written;
  std::vector<app_core::AppCommand> later;
  later.emplace_back(app_core::command::AddNode{"lost", {300, 0, 240, 160}, model::NodeKind::MarkdownNote});
  (void)view->apply(std::move(later));
  // The flush makes the comparison below meaningful: had the late note still been queued, it would
  // be in the file by now.
  EXPECT_TRUE(view->saving().flush());
  EXPECT_EQ(test_support::read_text(temp / "S.json"), written);
}

}  // namespace
}  // namespace korvale_desktop::canvas
