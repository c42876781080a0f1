// The refresh pass's portal step on a view over a hub without a worker:
// the pump's queues are filled as its frames thread would fill them, and
// the canvas document shows what became of each entry.
#include <gtest/gtest.h>

#include <algorithm>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/portals/portal_nodes.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/portal_frames/portals.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

namespace portal = host_wire::portal;
using machines::terminal_hub::TerminalHub;
using test_support::TempDir;

// Builds a node at y 0 with the size apply_popups gives a new portal, 720 by 456; the rig then
// moves the portals to another row.
model::StoredNode node_of(uint64_t id, model::NodeKind kind, std::string title, float x) {
  model::StoredNode n;
  n.id = NodeId{id};
  n.kind = kind;
  n.title = std::move(title);
  n.x = x;
  n.y = 0;
  n.width = 720;
  n.height = 456;
  return n;
}

// A view on a canvas with two terminals, a note and five portals, over a hub whose queues the test
// fills by hand. The view is declared last, so it is destroyed before the hub and the temporary
// directory.
struct PopupRig {
  TempDir temp;
  TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  std::shared_ptr<CanvasView> view;

  // Delegates so that one call to inner supplies both halves of the pair, the hub and its job
  // receiver, for the members to be moved from.
  PopupRig() : PopupRig(TerminalHub::inner("/nonexistent-state", "desk-test", {})) {}
  explicit PopupRig(std::pair<TerminalHub, machines::terminal_hub::JobReceiver> made)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto document = fresh_document(entry, "Home");
    auto docs = node_of(5, model::NodeKind::Portal, "Docs", 0);
    docs.portal_url = "http://127.0.0.1:9/docs";
    // Viewport and profile are set on the parent so that the test can tell whether the popup's
    // portal copied them.
    docs.portal_viewport = model::node::PortalViewport{1024, 640};
    docs.portal_profile = model::node::PortalProfile::Workspace;
    document.nodes = {node_of(1, model::NodeKind::Terminal, "A", 0),
                      node_of(2, model::NodeKind::Terminal, "B", 800),
                      node_of(3, model::NodeKind::MarkdownNote, "Notes", 1600),
                      docs,
                      node_of(6, model::NodeKind::Portal, "Docs #2", 2400),
                      node_of(7, model::NodeKind::Portal, "docs #3", 3200),
                      node_of(8, model::NodeKind::Portal, "Closes", 4000),
                      node_of(9, model::NodeKind::Portal, "Closes too", 4800)};
    // Portals go to y 600 while terminals and the note stay at 0, so nodes that share an x, such
    // as 1 and 5, do not lie on each other.
    for (auto& n : document.nodes) n.y = n.kind == model::NodeKind::Portal ? 600 : 0;
    // The parent's wires in document order: B before A.
    document.connections = {{1, NodeId{2}, NodeId{5}, model::ConnectionKind::Portal},
                            {2, NodeId{3}, NodeId{5}, model::ConnectionKind::Portal},
                            {3, NodeId{5}, NodeId{1}, model::ConnectionKind::Portal}};
    // One above the highest id used here, so the portal made for a popup cannot collide with an
    // existing node.
    document.next_node_id = 10;
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "S.json", false}, entry,
                              ViewDeps{.hub = hub});
  }

  // Taken from the view itself, so the keys carry the prefix apply_popups asks the pump for.
  std::string key(uint64_t node) const { return view->peer_id(NodeId{node}); }
  // One frame of the node's page, as the frames thread hands it over.
  void frame(const std::string& key, std::vector<portal::Popup> popups, bool closed) {
    auto& portals = hub.portals();
    // The ref names node 0 for every key; the test tells its entries apart by the key string
    // alone.
    portals.touch(key, portal::PortalRef{{"S", "main", "base"}, 0}, "", 800);
    portal::Frame f;
    f.popups = std::move(popups);
    f.closed = closed;
    portals.apply(key, std::move(f));
  }
  // Matches the exact letter case, unlike popup_title. The pointer leads into the document, so
  // look it up again after a pass that changes nodes.
  const model::StoredNode* titled(std::string_view title) const {
    for (const auto& n : view->document().nodes) {
      if (n.title == title) return &n;
    }
    return nullptr;
  }
};

TEST(PortalPopups, APopupBecomesANumberedPortalWiredLikeItsParentAndClosedPagesLeave) {
  PopupRig rig;
  const std::string other_canvas = "S:elsewhere:5";
  rig.frame(rig.key(5), {{"T1", "http://127.0.0.1:9/pop"}}, false);
  // Node 3 exists, so this entry gets past the missing-node check and is turned away by its kind.
  rig.frame(rig.key(3), {{"T2", "http://127.0.0.1:9/not-a-portal"}}, false);  // a note cannot open pages
  rig.frame(rig.key(8), {}, true);
  rig.frame(rig.key(9), {}, true);
  // The key parses to 42, but find_node gives null, so the id never reaches DeleteNodes.
  rig.frame(rig.key(42), {}, true);  // no such node: ignored
  rig.frame(other_canvas, {{"T3", "http://127.0.0.1:9/x"}}, true);

  rig.view->portal_nodes().apply_popups();

  // The parent is titled "Docs", so numbering starts at 2: "Docs #2" is taken, "docs #3" matches
  // when case is ignored, and 4 is the first free number.
  const model::StoredNode* made = rig.titled("Docs #4");
  ASSERT_NE(made, nullptr) << "Docs #2 and docs #3 are taken, whatever the case";
  EXPECT_EQ(made->kind, model::NodeKind::Portal);
  EXPECT_EQ(made->portal_url, "http://127.0.0.1:9/pop");
  EXPECT_EQ(made->portal_viewport, (model::node::PortalViewport{1024, 640}));
  EXPECT_EQ(made->portal_profile, model::node::PortalProfile::Workspace);
  EXPECT_EQ(made->width, 720);
  EXPECT_EQ(made->height, 456);
  std::vector<NodeId> wired_from;
  for (const auto& c : rig.view->document().connections) {
    if (c.target == made->id) wired_from.push_back(c.source);
  }
  // Wire 1 gives terminal 2 from its source end, wire 2 leads to the note and is skipped, and wire
  // 3 gives terminal 1 from its target end. The new wires all run from terminal to portal,
  // whichever way the parent's ran.
  EXPECT_EQ(wired_from, (std::vector<NodeId>{NodeId{2}, NodeId{1}})) << "the terminals, in the parent's wire order";

  EXPECT_EQ(rig.view->document().find_node(NodeId{8}), nullptr);
  EXPECT_EQ(rig.view->document().find_node(NodeId{9}), nullptr);
  EXPECT_NE(rig.view->document().find_node(NodeId{3}), nullptr);
  const auto portals_now = std::ranges::count_if(rig.view->document().nodes, [](const model::StoredNode& n) {
    return n.kind == model::NodeKind::Portal;
  });
  // Five portals at the start, less 8 and 9, plus the one made from the popup. The note's popup
  // must add none.
  EXPECT_EQ(portals_now, 4) << "Docs, #2, #3 and the new #4";

  // The other canvas's entries stay for its own view.
  EXPECT_EQ(rig.hub.portals().take_popups("S:elsewhere:").size(), 1u);
  // Both takes go by prefix, so this view's pass must have left the foreign popup and closing in
  // their queues.
  EXPECT_EQ(rig.hub.portals().take_closed("S:elsewhere:").size(), 1u);
  // Each entry is handled once.
  const auto before = rig.view->document();
  // The first pass emptied this canvas's queues, so the second returns before it touches the
  // document.
  rig.view->portal_nodes().apply_popups();
  EXPECT_EQ(rig.view->document(), before);
}

TEST(PortalPopups, APopupSeenWhileAnotherDesktopDrivesTheHostIsNeverTurnedIntoAPortal) {
  PopupRig rig;
  stage_of(rig.hub).read_only() = true;
  rig.frame(rig.key(5), {{"T1", "http://127.0.0.1:9/pop"}}, false);
  rig.frame(rig.key(8), {}, true);
  // A copy, not a reference, so the comparisons below are against the document as it was before
  // the pass.
  const auto before = rig.view->document();
  rig.view->portal_nodes().apply_popups();
  EXPECT_EQ(rig.view->document(), before);

  stage_of(rig.hub).read_only() = false;
  rig.view->portal_nodes().apply_popups();
  // apply_popups takes the queues before it checks read_only, so the entries seen meanwhile are
  // dropped, not put off. Driving the host again brings neither the popup's portal nor the removal
  // of node 8.
  EXPECT_EQ(rig.view->document(), before);
  EXPECT_EQ(rig.titled("Docs #4"), nullptr);
}

}  // namespace
}  // namespace korvale_desktop::canvas
