// The commands that are undo steps, through Core::dispatch: their checks,
// their batches, their events, and undo and redo over them.
#include <gtest/gtest.h>

#include "app_core/canvas/core.h"
#include "app_core/testing/test_util.h"

namespace app_core {
namespace {

using fixture::canvas;
using fixture::id;
using fixture::ids;
using fixture::node;
using fixture::note;
using fixture::refusal;
using fixture::terminal;
using fixture::wire;
using model::NodeKind;
namespace c = command;

// What one recorded step queues when there is nothing to redo: the document change first, then the
// history state, with undo available and redo not.
const std::vector<CoreEvent> kRecorded = {event::DocumentChanged{}, event::HistoryChanged{true, false}};

// Ids follow the nodes that were really added: the terminal takes 1 and the two notes take 2 and
// 3, while the refused terminals take none.
TEST(RecordedEdits, AddNodeChecksTerminalNamesOnlyAndNeverReusesAnId) {
  Core core(canvas());
  EXPECT_EQ(core.dispatch(c::AddNode{" Shell ", {13, 37, 10, 10}, NodeKind::Terminal}).value(),
            CmdOk(ok::NodeAdded{id(1)}));
  // A reference into the node list, so it is read before the next AddNode, which may reallocate
  // that list.
  const model::StoredNode& first = core.document().nodes.at(0);
  EXPECT_EQ(first.title, "Shell");
  EXPECT_EQ(first.z_index, 1);
  // On the 24 grid, 13 goes to 24 and 37 to 48. The 10 by 10 size is raised to 336 by 216, the
  // smallest a terminal gets here.
  EXPECT_EQ((Rect{first.x, first.y, first.width, first.height}), (Rect{24, 48, 336, 216}));
  // Taking the events also empties the queue, which is what lets the check after the refusal below
  // expect none.
  EXPECT_EQ(core.take_events(), kRecorded);

  EXPECT_EQ(refusal(core.dispatch(c::AddNode{"shell", {}, NodeKind::Terminal})),
            "A node named \"shell\" already exists");
  EXPECT_TRUE(core.events().empty());
  // The same title is fine on a note, and so is an empty one, because the name check covers
  // terminals when adding.
  EXPECT_TRUE(core.dispatch(c::AddNode{"shell", {}, NodeKind::MarkdownNote}));
  EXPECT_TRUE(core.dispatch(c::AddNode{"", {}, NodeKind::MarkdownNote}));
  EXPECT_EQ(core.document().nodes.back().title, "");
  EXPECT_EQ(refusal(core.dispatch(c::AddNode{"  ", {}, NodeKind::Terminal})), "Name cannot be empty");

  // Deleting the newest node does not free its id: terminals, bridge peers
  // and usage are keyed by node id.
  ASSERT_TRUE(core.dispatch(c::DeleteNodes{ids({3})}));
  EXPECT_EQ(core.dispatch(c::AddNode{"Next", {}, NodeKind::Terminal}).value(), CmdOk(ok::NodeAdded{id(4)}));
  ASSERT_TRUE(core.dispatch(c::Undo{}));
  // The undo removed node 4 but left the counter alone, so the next id is 5.
  EXPECT_EQ(core.dispatch(c::AddNode{"Again", {}, NodeKind::Terminal}).value(), CmdOk(ok::NodeAdded{id(5)}));
}

TEST(RecordedEdits, MoveFailsWholeOnTheFirstBadIdAndSnapsOtherwise) {
  model::WorkspaceDocument doc = canvas({terminal(1, "A"), terminal(2, "B"), terminal(4, "D"), terminal(5, "E")});
  // Index 3 is the node with id 5; the ids skip 3 so that one id is missing.
  doc.nodes[3].locked = true;
  Core core(doc);
  // Ids 1 and 2 pass before 3 fails, and 5 is locked as well. The error names 3 because checking
  // stops at the first bad id, and the comparison of the whole document below shows that 1 and 2
  // did not move.
  EXPECT_EQ(core.dispatch(c::MoveNodes{ids({1, 2, 3, 4, 5}), 30, 30}).error(), CmdError::node_gone(id(3)));
  EXPECT_EQ(refusal(core.dispatch(c::MoveNodes{ids({1, 5}), 30, 30})), "\"E\" is locked. Unlock it to change it");
  EXPECT_EQ(core.document(), doc);
  EXPECT_FALSE(core.history().can_undo());

  // Neither delta is a multiple of 24, yet both results are on the grid.
  ASSERT_TRUE(core.dispatch(c::MoveNodes{ids({1, 2}), 13, -12}));
  EXPECT_EQ(core.document().nodes[0].x, 24);
  EXPECT_EQ(core.document().nodes[0].y, -24);
  // A zero delta still snaps and is still a step.
  model::WorkspaceDocument off_grid = canvas({terminal(1, "A", 5, 5)});
  Core zero(off_grid);
  ASSERT_TRUE(zero.dispatch(c::MoveNodes{ids({1}), 0, 0}));
  EXPECT_EQ(zero.document().nodes[0].x, 0);
  EXPECT_TRUE(zero.history().can_undo());
}

TEST(RecordedEdits, ResizeAndFrame) {
  Core core(canvas({terminal(1, "A", 5, 5), node(2, NodeKind::Rectangle, "", 0, 0, 48, 24)}));
  // The node starts at 5, 5, so the resize also pulls it to 0, 0, and the requested 10 by 10 grows
  // to the terminal minimum.
  ASSERT_TRUE(core.dispatch(c::ResizeNode{id(1), 10, 10}));
  const model::StoredNode& a = core.document().nodes[0];
  EXPECT_EQ((Rect{a.x, a.y, a.width, a.height}), (Rect{0, 0, 336, 216}));

  core.take_events();
  // The edges go from 3 to 0, from -3 to 0, from 53 to 48 and from 17 to 24, which is exactly the
  // 48 by 24 frame the node already has. The undo size stays at 1, from the resize above.
  EXPECT_TRUE(core.dispatch(c::SetFrame{id(2), {3, -3, 50, 20}}));  // snaps to the frame it has
  EXPECT_TRUE(core.events().empty());
  EXPECT_EQ(core.history().undo_size(), 1u);
  ASSERT_TRUE(core.dispatch(c::SetFrame{id(2), {10, 10, 100, 100}}));
  const model::StoredNode& r = core.document().nodes[1];
  EXPECT_EQ((Rect{r.x, r.y, r.width, r.height}), (Rect{0, 0, 120, 120}));
}

TEST(RecordedEdits, RenameAndText) {
  model::WorkspaceDocument doc =
      canvas({terminal(1, "Ada"), terminal(2, "Bob"), node(3, NodeKind::Label, "l"), note(4, "N")});
  doc.nodes[0].locked = true;
  Core core(doc);
  EXPECT_TRUE(core.dispatch(c::RenameNode{id(1), "  ADA "}));  // locked nodes may be renamed
  EXPECT_EQ(core.document().nodes[0].title, "ADA");
  // Refused because the first node is now "ADA" and case is ignored. The undo size of 1 counts the
  // earlier rename alone.
  EXPECT_EQ(refusal(core.dispatch(c::RenameNode{id(2), "ada"})), "A node named \"ada\" already exists");
  EXPECT_EQ(core.history().undo_size(), 1u);
  // RenameNode has no comparison with the old title, in contrast to SetText and SetFrame.
  EXPECT_TRUE(core.dispatch(c::RenameNode{id(2), "Bob"}));  // same title: still a step
  EXPECT_EQ(core.history().undo_size(), 2u);

  EXPECT_EQ(refusal(core.dispatch(c::SetText{id(4), "x"})), "only labels and text blocks hold words");
  // 4001 and 4000 characters sit on either side of the limit, so together they pin it as
  // inclusive.
  EXPECT_EQ(refusal(core.dispatch(c::SetText{id(3), std::string(4001, 'x')})), "Text must be 4000 characters or fewer");
  EXPECT_TRUE(core.dispatch(c::SetText{id(3), std::string(4000, 'x')}));
  // Leading space is part of the text and stays; only the trailing spaces and the line break go.
  ASSERT_TRUE(core.dispatch(c::SetText{id(3), "  word  \n"}));
  EXPECT_EQ(core.document().nodes[2].drawing_text, "  word");
  // White space alone clears the text, leaving the field without a value instead of an empty
  // string.
  ASSERT_TRUE(core.dispatch(c::SetText{id(3), " \n "}));
  EXPECT_EQ(core.document().nodes[2].drawing_text, std::nullopt);
  core.take_events();
  EXPECT_TRUE(core.dispatch(c::SetText{id(3), ""}));  // already absent
  EXPECT_TRUE(core.events().empty());
}

TEST(RecordedEdits, ConnectFollowsTheRuleInTheGivenDirection) {
  Core core(canvas({terminal(1, "A"), terminal(2, "B"), note(3, "N"), note(4, "M"), node(5, NodeKind::Rectangle, "")},
                   {wire(4, 1, 2)}));
  // The highest wire id is 4, so this one is 5. It is stored as 3 to 1, the order given, and a
  // note joined to a terminal makes a Context connection.
  EXPECT_EQ(core.dispatch(c::Connect{id(3), id(1)}).value(), CmdOk(ok::Connected{5}));
  EXPECT_EQ(core.document().connections.back(), wire(5, 3, 1, model::ConnectionKind::Context));
  // One row for each way to be refused, with the kind rule tried twice: a rectangle with a
  // terminal, then two notes. The last row is wire 4 turned round, which counts as the same pair.
  // Node 9 does not exist.
  const struct {
    uint64_t from, to;
    std::string text;
  } refused[] = {
      {1, 1, "a node cannot connect to itself"},
      {9, 1, "That node is no longer on the canvas"},
      {5, 1, "these nodes cannot be connected; a terminal connects to a terminal, a note, or a portal"},
      {3, 4, "these nodes cannot be connected; a terminal connects to a terminal, a note, or a portal"},
      {2, 1, "these nodes are already connected"},
  };
  for (const auto& r : refused) EXPECT_EQ(refusal(core.dispatch(c::Connect{id(r.from), id(r.to)})), r.text);
  EXPECT_EQ(refusal(core.dispatch(c::Disconnect{77})), "That connection no longer exists");
  // Removing wire 4 leaves wire 5, added above, as the one remaining.
  EXPECT_TRUE(core.dispatch(c::Disconnect{4}));
  EXPECT_EQ(core.document().connections.size(), 1u);
}

TEST(RecordedEdits, GroupsNameThemselvesAndKeepMembersToOneGroup) {
  // The existing group has id 4, so the next gets 5. Its member 99 has no node on the canvas.
  Core core(canvas({terminal(1, "A"), terminal(2, "B"), terminal(3, "C"), terminal(12, "L")}, {},
                   {{4, "Old", {id(12), id(99)}}}));
  EXPECT_EQ(refusal(core.dispatch(c::GroupNodes{ids({1}), ""})), "a group needs at least two nodes");
  EXPECT_EQ(refusal(core.dispatch(c::GroupNodes{ids({1, 12}), ""})), "member 12 belongs to another group");
  // The two refusals above used no id. The blank title turns into "Group 5", and the members stay
  // in the order 2, 1 rather than being sorted.
  EXPECT_EQ(core.dispatch(c::GroupNodes{ids({2, 1}), " \t"}).value(), CmdOk(ok::Grouped{5}));
  EXPECT_EQ(core.document().groups.back(), (model::StoredGroup{5, "Group 5", ids({2, 1})}));
  EXPECT_EQ(refusal(core.dispatch(c::Ungroup{6})), "That group no longer exists");
  // Ungrouping takes away the group and leaves all four nodes.
  EXPECT_TRUE(core.dispatch(c::Ungroup{4}));
  EXPECT_EQ(core.document().nodes.size(), 4u);
}

TEST(RecordedEdits, ColoursAndNoteStylesCommitOnlyWhatChanges) {
  model::WorkspaceDocument doc = canvas({note(1, "N"), terminal(2, "T")});
  doc.nodes[0].custom_color = "#aabbcc";
  Core core(doc);
  EXPECT_EQ(refusal(core.dispatch(c::SetColor{ids({1}), "blue"})), "Colours are #rrggbb hex values (blue)");
  // The note already has this colour, so the batch is empty and there is still nothing to undo.
  EXPECT_TRUE(core.dispatch(c::SetColor{ids({1}), "#aabbcc"}));
  EXPECT_FALSE(core.history().can_undo());
  // Clearing the colour over both nodes makes one step, however many nodes it changes.
  EXPECT_TRUE(core.dispatch(c::SetColor{ids({1, 2}), std::nullopt}));
  EXPECT_EQ(core.history().undo_size(), 1u);
  EXPECT_EQ(core.document().nodes[0].custom_color, std::nullopt);

  EXPECT_EQ(refusal(core.dispatch(c::StyleNotes{ids({1}), c::note_style::TextColor{"#12"}})),
            "Colours are #rrggbb hex values (#12)");
  // The command succeeds although its one target is a terminal. It adds no operation, so the undo
  // size stays at 1.
  EXPECT_TRUE(core.dispatch(c::StyleNotes{ids({2}), c::note_style::Mono{true}}));  // terminals left alone
  EXPECT_EQ(core.history().undo_size(), 1u);
  ASSERT_TRUE(core.dispatch(c::StyleNotes{ids({1, 2}), c::note_style::Mono{true}}));
  // Follows the Mono edit on the same note. The result must show both Small and mono, which proves
  // that an edit keeps the fields it does not set.
  ASSERT_TRUE(core.dispatch(c::StyleNotes{ids({1}), c::note_style::TextSize{model::node::NoteTextSize::Small}}));
  EXPECT_EQ(core.document().nodes[0].note_style,
            (model::node::NoteStyle{model::node::NoteTextSize::Small, true, std::nullopt}));
  EXPECT_EQ(core.document().nodes[1].note_style, model::node::NoteStyle{});
}

TEST(RecordedEdits, LockAndDeleteRespectLocks) {
  Core core(canvas({terminal(1, "A"), terminal(2, "B")}));
  ASSERT_TRUE(core.dispatch(c::LockNodes{ids({1}), true}));
  // Node 2 is unlocked and comes first in the list, yet it survives too, since all ids are checked
  // before anything is deleted.
  EXPECT_EQ(refusal(core.dispatch(c::DeleteNodes{ids({2, 1})})), "\"A\" is locked. Unlock it to change it");
  EXPECT_EQ(core.document().nodes.size(), 2u);
  // Node 3 is missing, so node 1 is not unlocked by this call; the next one does that.
  EXPECT_EQ(refusal(core.dispatch(c::LockNodes{ids({1, 3}), false})), "That node is no longer on the canvas");
  ASSERT_TRUE(core.dispatch(c::LockNodes{ids({1, 2}), false}));
  EXPECT_TRUE(core.dispatch(c::DeleteNodes{ids({2, 1})}));
  EXPECT_TRUE(core.document().nodes.empty());
}

// Node 2 is in both wires and in the group. Deleting it must therefore take out both wires and
// shrink the group to 1 and 3, all within one step.
TEST(RecordedEdits, DeletingOneOfAThreeMemberGroupKeepsTwoAndUndoRestoresIt) {
  const model::WorkspaceDocument doc = canvas({terminal(1, "A"), terminal(2, "B"), terminal(3, "C")},
                                              {wire(1, 1, 2), wire(2, 2, 3)}, {{1, "Team", ids({1, 2, 3})}});
  Core core(doc);
  ASSERT_TRUE(core.dispatch(c::DeleteNodes{ids({2})}));
  EXPECT_EQ(core.document().groups, (std::vector<model::StoredGroup>{{1, "Team", ids({1, 3})}}));
  EXPECT_TRUE(core.document().connections.empty());
  ASSERT_TRUE(core.dispatch(c::Undo{}));
  // Compares the whole document, so the wires and the group members must return at their old
  // places, not merely be present again.
  EXPECT_EQ(core.document(), doc);
  ASSERT_TRUE(core.dispatch(c::Redo{}));
  EXPECT_EQ(core.document().groups.front().members, ids({1, 3}));
}

TEST(RecordedEdits, UndoAndRedoOverAHundredSteps) {
  Core core(canvas({terminal(1, "A")}));
  // states[i] is the document after i moves, with the starting document at index 0.
  std::vector<model::WorkspaceDocument> states = {core.document()};
  for (int i = 1; i <= 120; ++i) {
    ASSERT_TRUE(core.dispatch(c::MoveNodes{ids({1}), 24, 0}));
    states.push_back(core.document());
  }
  EXPECT_EQ(core.document().nodes[0].x, 120 * 24);
  core.take_events();
  // The first undo goes from state 120 to 119 and the hundredth reaches state 20. The twenty
  // oldest steps are gone, so the next undo has nothing to take.
  for (int i = 119; i >= 20; --i) {
    ASSERT_EQ(core.dispatch(c::Undo{}).value(), CmdOk(ok::Done{}));
    ASSERT_EQ(core.document(), states[static_cast<size_t>(i)]) << i;
  }
  // Only the hundred newest steps are kept.
  EXPECT_EQ(core.dispatch(c::Undo{}).value(), CmdOk(ok::NothingToUndo{}));
  // The undo that found nothing queued no event, so the last one here comes from the hundredth
  // undo: nothing more to undo, something to redo.
  const std::vector<CoreEvent> last = core.take_events();
  EXPECT_EQ(last.back(), CoreEvent(event::HistoryChanged{false, true}));
  // A hundred redos go from state 21 back up to 120. Each must put its undo step back without
  // clearing the redo steps still waiting.
  for (int i = 21; i <= 120; ++i) {
    ASSERT_TRUE(core.dispatch(c::Redo{}));
    ASSERT_EQ(core.document(), states[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(core.dispatch(c::Redo{}).value(), CmdOk(ok::NothingToRedo{}));

  // Undo, undo, redo leaves one batch to redo; a new step clears it.
  ASSERT_TRUE(core.dispatch(c::Undo{}));
  ASSERT_TRUE(core.dispatch(c::Undo{}));
  ASSERT_TRUE(core.dispatch(c::Redo{}));
  // The two undos put two batches on the redo list and the redo took one back.
  EXPECT_EQ(core.history().redo_size(), 1u);
  ASSERT_TRUE(core.dispatch(c::RenameNode{id(1), "Z"}));
  EXPECT_FALSE(core.history().can_redo());
}

// Having nothing to undo or redo is a successful result with its own value, not an error, and it
// must not announce a change.
TEST(RecordedEdits, UndoOnAFreshCanvasQueuesNothing) {
  Core core(canvas());
  EXPECT_EQ(core.dispatch(c::Undo{}).value(), CmdOk(ok::NothingToUndo{}));
  EXPECT_EQ(core.dispatch(c::Redo{}).value(), CmdOk(ok::NothingToRedo{}));
  EXPECT_TRUE(core.events().empty());
}

TEST(RecordedEdits, TidyIsOneStep) {
  Core core(canvas({terminal(1, "A", 0, 0, 200, 320), terminal(2, "B", 600, 400)}, {wire(1, 1, 2)}));
  // Given without ids, so it covers the canvas. Node B is moved from 600, 400 into A's row, and
  // its width stays at 480 because tidying changes positions alone.
  ASSERT_TRUE(core.dispatch(c::Tidy{}));
  EXPECT_EQ(core.document().nodes[1].x, 312);
  EXPECT_EQ(core.document().nodes[1].y, 0);
  EXPECT_EQ(core.document().nodes[1].width, 480);
  EXPECT_EQ(core.history().undo_size(), 1u);

  // Only locked and drawing nodes chosen: nothing to place, nothing recorded.
  model::WorkspaceDocument doc = canvas({terminal(1, "A", 5, 5), node(2, NodeKind::Label, "", 7, 7)});
  doc.nodes[0].locked = true;
  Core still(doc);
  // Both nodes sit off the grid, so any placement would show as a change. With none returned, the
  // batch is empty and no event is queued.
  ASSERT_TRUE(still.dispatch(c::Tidy{ids({1, 2})}));
  EXPECT_EQ(still.document(), doc);
  EXPECT_TRUE(still.events().empty());
}

// An arrangement with one node for each rule of the insert. Its ids start at 10, which keeps them
// apart from the ids given to the copies in the test below.
model::arrangement::Arrangement builders() {
  model::arrangement::Arrangement a;
  a.name = "Builders";
  model::StoredNode one = terminal(10, "Builder", 5, 5);
  // The session and draft here, and the note path further down, are set so the insert has
  // something to clear.
  one.agent_session =
      model::node::AgentSession{"s", std::nullopt, model::node::IdSource::Assigned, std::nullopt, true, false};
  one.prompt_draft = model::node::PromptDraft{"half", {}};
  model::StoredNode two = terminal(11, "Builder", 600, 0);
  // No binding with this key exists in the document used below, so the host must be dropped. The
  // project file gets the same host to show that a kind other than a terminal does not become a
  // draft.
  two.host = "gone";
  model::StoredNode file = node(12, NodeKind::ProjectFile, "main.cpp", 0, 600, 528, 552);
  file.host = "gone";
  // As long as a name may be, so a number can be added only by cutting the title.
  model::StoredNode long_one = terminal(13, std::string(64, 'x'), 1200, 0);
  model::StoredNode shape = node(14, NodeKind::Rectangle, "", 0, 1200, 48, 24);
  model::StoredNode memo = note(15, "Memo", 600, 600);
  memo.note_path = "notes/memo.md";
  // The order matters: new ids and z values are given out in this sequence.
  for (model::StoredNode n : {one, two, file, long_one, shape, memo}) a.nodes.push_back({n, std::nullopt});
  a.connections = {{id(10), id(11), model::ConnectionKind::Context},  // kind worked out again: peer
                   {id(14), id(10), model::ConnectionKind::Peer},     // a shape: left out
                   {id(15), id(10), model::ConnectionKind::Peer},     // note to terminal: context
                   {id(10), id(77), model::ConnectionKind::Peer}};    // not in the arrangement
  return a;
}

TEST(RecordedEdits, InsertArrangementPlacesRenamesAndWiresAsOneStep) {
  // "builder" and the row of capital X clash with the arrangement's titles when case is ignored.
  // The highest node id is 3 and the wire id is 8, so the copies begin at 4 and the new wires at
  // 9.
  const model::WorkspaceDocument doc =
      canvas({terminal(1, "builder"), terminal(3, std::string(64, 'X'))}, {wire(8, 1, 3)});
  Core core(doc);
  auto inserted = core.dispatch(c::InsertArrangement{builders(), {13, 13}});
  ASSERT_TRUE(inserted);
  EXPECT_EQ(*inserted, CmdOk(ok::Inserted{ids({4, 5, 6, 7, 8, 9})}));
  const auto& nodes = core.document().nodes;
  ASSERT_EQ(nodes.size(), 8u);
  // The existing "builder" forces the first copy to 2, and that copy in turn forces the second to
  // 3.
  EXPECT_EQ(nodes[2].title, "Builder 2");
  EXPECT_EQ(nodes[3].title, "Builder 3");
  // 62 characters plus the two of " 2" make 64 again.
  EXPECT_EQ(nodes[5].title, std::string(62, 'x') + " 2");
  // 5 plus the offset 13 is 18, which snaps to 24.
  EXPECT_EQ(nodes[2].x, 24);
  EXPECT_EQ(nodes[2].y, 24);
  EXPECT_EQ(nodes[2].z_index, 4);
  EXPECT_EQ(nodes[7].z_index, 9);
  EXPECT_EQ(nodes[2].agent_session, std::nullopt);
  EXPECT_EQ(nodes[2].prompt_draft, std::nullopt);
  EXPECT_EQ(nodes[7].note_path, std::nullopt);
  EXPECT_EQ(nodes[3].host, std::nullopt);  // a stray machine: cleared, and the terminal waits as a draft
  EXPECT_TRUE(nodes[3].draft);
  EXPECT_EQ(nodes[4].host, std::nullopt);
  EXPECT_FALSE(nodes[4].draft);
  // Of the four wires in the arrangement two are left: 10 to 11 becomes 4 to 5, and 15 to 10
  // becomes 9 to 4. They get 9 and 10 without a gap, although a wire between them was dropped. The
  // second is Context even though the arrangement said Peer.
  const std::vector<model::StoredConnection> wires = {wire(8, 1, 3), wire(9, 4, 5),
                                                      wire(10, 9, 4, model::ConnectionKind::Context)};
  EXPECT_EQ(core.document().connections, wires);

  ASSERT_TRUE(core.dispatch(c::Undo{}));
  // Nodes and connections are compared on their own rather than as a whole document, since the id
  // counter moved forward when the copies were made and undo does not move it back.
  EXPECT_EQ(core.document().nodes, doc.nodes);
  EXPECT_EQ(core.document().connections, doc.connections);
  ASSERT_TRUE(core.dispatch(c::Redo{}));
  EXPECT_EQ(core.document().nodes.size(), 8u);
  // Redo puts the same nodes back with their ids and does not run the insert again, so the first
  // copy is still 4.
  EXPECT_EQ(core.document().nodes[2].id, id(4));
  EXPECT_EQ(core.document().connections, wires);
}

TEST(RecordedEdits, ArrangementKeepsAHostTheCanvasHas) {
  model::WorkspaceDocument doc = canvas();
  // The key "lab" is what a node's host is matched against, so both nodes below name a host the
  // canvas has. The outcome then depends on their kind alone.
  doc.hosts.push_back(model::HostBinding{"lab", {"lab.example", std::nullopt, std::nullopt}, "/srv", std::nullopt});
  model::arrangement::Arrangement a;
  model::StoredNode on_lab = terminal(1, "Remote");
  on_lab.host = "lab";
  model::StoredNode note_on_lab = note(2, "Note");
  note_on_lab.host = "lab";
  a.nodes = {{on_lab, std::nullopt}, {note_on_lab, std::nullopt}};
  Core core(doc);
  ASSERT_TRUE(core.dispatch(c::InsertArrangement{a, {0, 0}}));
  EXPECT_EQ(core.document().nodes[0].host, "lab");
  // The terminal kept its host, so it has no reason to wait as a draft.
  EXPECT_FALSE(core.document().nodes[0].draft);
  EXPECT_EQ(core.document().nodes[1].host, std::nullopt);  // a note cannot run elsewhere
}

}  // namespace
}  // namespace app_core
