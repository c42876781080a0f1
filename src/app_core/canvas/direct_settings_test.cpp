// The commands that change the document outside the undo history.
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
using model::NodeKind;
namespace c = command;
namespace preset = model::node::preset;

// Compared as a whole list, so a second event or a HistoryChanged beside it fails the test.
const std::vector<CoreEvent> kDirect = {event::DocumentChanged{}};

// Runs the command and tells how it ended: "changed", "unchanged" or the
// refusal text. A direct change never touches the history.
std::string ending(Core& core, AppCommand command) {
  const size_t undo = core.history().undo_size();
  const size_t redo = core.history().redo_size();
  // Drops events left by earlier dispatches, so that those read below come from this command
  // alone.
  core.take_events();
  auto result = core.dispatch(std::move(command));
  EXPECT_EQ(core.history().undo_size(), undo);
  EXPECT_EQ(core.history().redo_size(), redo);
  if (!result) {
    // A refusal must leave the queue empty as well as the history sizes.
    EXPECT_TRUE(core.events().empty());
    return result.error().to_string();
  }
  const std::vector<CoreEvent> events = core.take_events();
  if (events.empty()) return "unchanged";
  EXPECT_EQ(events, kDirect);
  return "changed";
}

// Z-indices in document order, not in paint order.
std::vector<int64_t> z_of(const Core& core) {
  std::vector<int64_t> out;
  for (const auto& n : core.document().nodes) out.push_back(n.z_index);
  return out;
}

TEST(DirectSettings, BringToFrontRaisesInTheGivenOrder) {
  model::WorkspaceDocument doc = canvas({terminal(1, "A"), terminal(2, "B"), terminal(3, "C"), terminal(4, "D")});
  for (auto& n : doc.nodes) n.z_index = 0;
  // Node 4 starts alone on top at 5, above three nodes that share 0.
  doc.nodes[3].z_index = 5;
  Core core(doc);
  EXPECT_EQ(ending(core, c::BringToFront{ids({4})}), "unchanged");  // alone on top
  // Id 9 is not on the canvas and is skipped. The others climb from 5 to 6, 7 and 8, while node 4
  // keeps its 5.
  EXPECT_EQ(ending(core, c::BringToFront{ids({1, 2, 3, 9})}), "changed");
  EXPECT_EQ(z_of(core), (std::vector<int64_t>{6, 7, 8, 5}));

  model::WorkspaceDocument shared = canvas({terminal(1, "A"), terminal(2, "B")});
  // Both nodes share the top value 3, so neither counts as in front: the first goes to 4 and the
  // second to 5.
  shared.nodes[0].z_index = shared.nodes[1].z_index = 3;
  Core both(shared);
  EXPECT_EQ(ending(both, c::BringToFront{ids({1, 2})}), "changed");
  EXPECT_EQ(z_of(both), (std::vector<int64_t>{4, 5}));
}

// The move is the only undo step here. Undo therefore reaches past the later raise and puts x back
// to 0, while the z-index, one above the former top of 2, stays at 3.
TEST(DirectSettings, UndoKeepsTheNewPaintOrder) {
  Core core(canvas({terminal(1, "A"), terminal(2, "B")}));
  ASSERT_TRUE(core.dispatch(c::MoveNodes{ids({1}), 48, 0}));
  ASSERT_TRUE(core.dispatch(c::BringToFront{ids({1})}));
  ASSERT_TRUE(core.dispatch(c::Undo{}));
  EXPECT_EQ(core.document().nodes[0].x, 0);
  EXPECT_EQ(core.document().nodes[0].z_index, 3);
}

TEST(DirectSettings, ViewportAndSavedViews) {
  Core core(canvas());
  // A new canvas already has this camera, so storing it again is no change.
  EXPECT_EQ(ending(core, c::SetViewport{0, 0, 1}), "unchanged");
  EXPECT_EQ(ending(core, c::SetViewport{10, 20, 1.5f}), "changed");
  ASSERT_TRUE(core.dispatch(c::Undo{}));  // nothing to undo: the viewport stays
  EXPECT_EQ(core.document().viewport, (model::StoredViewport{10, 20, 1.5f}));

  EXPECT_EQ(ending(core, c::SaveView{0, std::nullopt, 0, 0, 1}), "views are kept in slots 1 to 9");
  EXPECT_EQ(ending(core, c::SaveView{10, std::nullopt, 0, 0, 1}), "views are kept in slots 1 to 9");
  // Slots are filled out of order, 5 before 2 before 7, to show that the stored list is sorted by
  // slot.
  EXPECT_EQ(ending(core, c::SaveView{5, "five", 5, 5, 1}), "changed");
  EXPECT_EQ(ending(core, c::SaveView{2, "  ", 2, 2, 1}), "changed");
  // One character over the limit. The refusal stores nothing, and the next line saves to the same
  // slot with a name that is trimmed.
  EXPECT_EQ(ending(core, c::SaveView{7, std::string(65, 'v'), 7, 7, 1}), "Name must be 64 characters or fewer");
  EXPECT_EQ(ending(core, c::SaveView{7, " seven ", 7, 7, 1}), "changed");
  // Saving replaces the whole view: without a name in the command, slot 5 loses "five".
  EXPECT_EQ(ending(core, c::SaveView{5, std::nullopt, 50, 50, 2}), "changed");
  EXPECT_EQ(ending(core, c::SaveView{5, std::nullopt, 50, 50, 2}), "changed");  // always, even when equal
  const std::vector<model::StoredSavedView> views = {
      {2, std::nullopt, 2, 2, 1}, {5, std::nullopt, 50, 50, 2}, {7, "seven", 7, 7, 1}};
  EXPECT_EQ(core.document().saved_views.views, views);
  // An empty slot within the range and a number outside it end alike, since there is nothing to
  // delete in either.
  EXPECT_EQ(ending(core, c::ForgetView{3}), "unchanged");
  EXPECT_EQ(ending(core, c::ForgetView{42}), "unchanged");
  EXPECT_EQ(ending(core, c::ForgetView{5}), "changed");
  EXPECT_EQ(core.document().saved_views.views.size(), 2u);
}

TEST(DirectSettings, AgentSettingsOfTerminals) {
  model::WorkspaceDocument doc = canvas({terminal(1, "T"), note(2, "N")});
  // Session and account are filled in beforehand, so that keeping them and clearing them can be
  // told apart.
  doc.nodes[0].agent_preset = preset::Custom{"agent", {"--a"}};
  doc.nodes[0].agent_session = model::node::AgentSession{"s1"};
  doc.nodes[0].agent_account_id = "acct";
  Core core(doc);
  // Refers into the core's own document, so it shows each later change. This holds because no
  // command in the test adds or removes nodes.
  const auto& t = core.document().nodes[0];
  // An equal preset, arguments included, leaves the session alone; one different argument below is
  // enough to clear session and account.
  EXPECT_EQ(ending(core, c::SetAgentPreset{id(1), preset::Custom{"agent", {"--a"}}}), "unchanged");
  EXPECT_EQ(t.agent_session, model::node::AgentSession{"s1"});
  EXPECT_EQ(ending(core, c::SetAgentPreset{id(1), preset::Custom{"agent", {"--b"}}}), "changed");
  EXPECT_EQ(t.agent_session, std::nullopt);
  EXPECT_EQ(t.agent_account_id, std::nullopt);
  // A note is refused for its kind, whereas the missing node 9 gets the text for a node that is
  // gone.
  EXPECT_EQ(ending(core, c::SetAgentPreset{id(2), preset::Codex{}}), "only terminals can run an agent");
  EXPECT_EQ(ending(core, c::SetDraft{id(2), true}), "only terminals can run an agent");
  EXPECT_EQ(ending(core, c::SetDraft{id(9), true}), "That node is no longer on the canvas");

  // A fresh terminal has no extra arguments, so an empty list equals what is stored.
  EXPECT_EQ(ending(core, c::SetLaunchExtra{id(1), {}}), "unchanged");
  EXPECT_EQ(ending(core, c::SetLaunchExtra{id(1), {"--x"}}), "changed");
  EXPECT_EQ(ending(core, c::SetDraft{id(1), false}), "unchanged");
  EXPECT_EQ(ending(core, c::SetDraft{id(1), true}), "changed");
  EXPECT_EQ(ending(core, c::SetReadOnly{id(1), true}), "changed");
  EXPECT_TRUE(t.agent_launch.read_only);

  // White space without attachments amounts to no draft. The same text with an attachment makes a
  // draft whose text is empty.
  EXPECT_EQ(ending(core, c::SetPromptDraft{id(1), " \n", {}}), "unchanged");
  EXPECT_EQ(ending(core, c::SetPromptDraft{id(1), " \n", {"a.png"}}), "changed");
  EXPECT_EQ(t.prompt_draft, (model::node::PromptDraft{"", {"a.png"}}));
  // The spaces around "hi" are part of the draft and come back unchanged.
  EXPECT_EQ(ending(core, c::SetPromptDraft{id(1), "  hi  ", {}}), "changed");
  EXPECT_EQ(t.prompt_draft, (model::node::PromptDraft{"  hi  ", {}}));
  EXPECT_EQ(ending(core, c::SetPromptDraft{id(1), std::nullopt, {}}), "changed");
  EXPECT_EQ(t.prompt_draft, std::nullopt);

  EXPECT_EQ(ending(core, c::SetAgentSession{id(2), model::node::AgentSession{"n"}}), "changed");  // any kind
  EXPECT_EQ(ending(core, c::SetAgentSession{id(2), model::node::AgentSession{"n"}}), "unchanged");

  // The blank role is trimmed away to none, so all four settings match a fresh terminal.
  EXPECT_EQ(ending(core, c::SetAgentOptions{id(1), " ", std::nullopt, false, false}), "unchanged");
  EXPECT_EQ(ending(core, c::SetAgentOptions{id(1), " reviewer ", "large", true, true}), "changed");
  EXPECT_EQ(t.agent_role, "reviewer");
  EXPECT_EQ(t.agent_model, "large");
  EXPECT_TRUE(t.orchestrator);
  EXPECT_TRUE(t.agent_launch.skip_permissions);
  // Trimming comes before the comparison, so " large" equals the stored "large".
  EXPECT_EQ(ending(core, c::SetAgentOptions{id(1), "reviewer", " large", true, true}), "unchanged");

  EXPECT_EQ(ending(core, c::SetAgentAccount{id(1), ""}), "unchanged");  // empty counts as none
  EXPECT_EQ(ending(core, c::SetAgentAccount{id(1), " "}), "changed");   // not trimmed
  EXPECT_EQ(t.agent_account_id, " ");
  // The empty account now differs from the stored " " and clears it, where three lines earlier it
  // had nothing to clear.
  EXPECT_EQ(ending(core, c::SetAgentAccount{id(1), ""}), "changed");
  EXPECT_EQ(t.agent_account_id, std::nullopt);
}

TEST(DirectSettings, FileNodesAndPortals) {
  Core core(canvas({node(1, NodeKind::FileTree, "src"), node(2, NodeKind::ProjectFile, "f"),
                    node(3, NodeKind::Portal, "p"), terminal(4, "T")}));
  // The root "src" is valid and only the second folder is refused, so the check that the root is
  // still unset proves that nothing was written halfway.
  EXPECT_EQ(ending(core, c::SetFileTree{id(1), "src", {"a", "../up"}}),
            "file paths are relative to the project and stay inside it (../up)");
  EXPECT_EQ(core.document().nodes[0].file_tree_root, std::nullopt);
  EXPECT_EQ(ending(core, c::SetFileTree{id(1), "/etc", {}}),
            "file paths are relative to the project and stay inside it (/etc)");
  EXPECT_EQ(ending(core, c::SetFileTree{id(1), " ", {}}), "unchanged");  // blank root: none
  EXPECT_EQ(ending(core, c::SetFileTree{id(1), "src", {"src/a"}}), "changed");
  // A ProjectFile node is no FileTree node: the two kinds share the refusal text but not their
  // commands.
  EXPECT_EQ(ending(core, c::SetFileTree{id(2), "src", {}}), "that is not a file node");

  EXPECT_EQ(ending(core, c::SetProjectFilePath{id(1), "a"}), "that is not a file node");
  // The refusal quotes the path as given, which leaves the parentheses empty here.
  EXPECT_EQ(ending(core, c::SetProjectFilePath{id(2), ""}),
            "file paths are relative to the project and stay inside it ()");
  EXPECT_EQ(ending(core, c::SetProjectFilePath{id(2), "src/main.cpp"}), "changed");
  EXPECT_EQ(ending(core, c::SetProjectFilePath{id(2), "src/main.cpp"}), "unchanged");
  using V = model::node::FileView;
  // Text is what a fresh file node already shows.
  EXPECT_EQ(ending(core, c::SetFileView{id(2), V::Text}), "unchanged");
  EXPECT_EQ(ending(core, c::SetFileView{id(2), V::Diff}), "changed");
  EXPECT_EQ(core.document().nodes[1].file_view, V::Diff);
  EXPECT_EQ(ending(core, c::SetFileView{id(1), V::Diff}), "that is not a file node");

  EXPECT_EQ(ending(core, c::OpenPortalPage{id(4), "https://a", std::nullopt}), "only portals open web pages");
  // A blank address and no page size match a portal that has neither.
  EXPECT_EQ(ending(core, c::OpenPortalPage{id(3), "  ", std::nullopt}), "unchanged");
  EXPECT_EQ(ending(core, c::OpenPortalPage{id(3), " https://a ", model::node::PortalViewport{800, 600}}), "changed");
  EXPECT_EQ(core.document().nodes[2].portal_url, "https://a");
  // The address was stored trimmed, so the bare form with the same page size is no change.
  EXPECT_EQ(ending(core, c::OpenPortalPage{id(3), "https://a", model::node::PortalViewport{800, 600}}), "unchanged");

  using P = model::node::PortalProfile;
  // Portal is kept as an absent profile. It is therefore unchanged on a fresh node, and a change
  // that clears the field once Global was set.
  EXPECT_EQ(ending(core, c::SetPortalProfile{id(3), P::Portal}), "unchanged");
  EXPECT_EQ(ending(core, c::SetPortalProfile{id(3), P::Global}), "changed");
  EXPECT_EQ(ending(core, c::SetPortalProfile{id(3), P::Portal}), "changed");
  EXPECT_EQ(core.document().nodes[2].portal_profile, std::nullopt);
  EXPECT_EQ(ending(core, c::SetPortalProfile{id(4), P::Global}), "only portals open web pages");
}

// Where a note is read from is kept on the note, outside the history: a
// later undo of an edit leaves it where it was read.
TEST(DirectSettings, ANotesReadingLine) {
  Core core(canvas({terminal(1, "T"), note(2, "N")}));
  EXPECT_EQ(ending(core, c::SetNoteTop{id(2), std::nullopt}), "unchanged");
  // Records the one undo step of this test, ahead of the reading line, so the undo below has a
  // title to restore.
  ASSERT_TRUE(core.dispatch(c::RenameNode{id(2), "Plan"}));
  EXPECT_EQ(ending(core, c::SetNoteTop{id(2), 23}), "changed");
  EXPECT_EQ(core.document().nodes[1].note_top_line, 23u);
  EXPECT_EQ(ending(core, c::SetNoteTop{id(2), 23}), "unchanged");
  ASSERT_TRUE(core.dispatch(c::Undo{}));
  EXPECT_EQ(core.document().nodes[1].title, "N");
  EXPECT_EQ(core.document().nodes[1].note_top_line, 23u);
  EXPECT_EQ(ending(core, c::SetNoteTop{id(2), std::nullopt}), "changed");
  EXPECT_EQ(core.document().nodes[1].note_top_line, std::nullopt);
  EXPECT_EQ(ending(core, c::SetNoteTop{id(1), 3}), "only notes keep where they are read from");
  // Compares the two refusals with each other: a missing node is reported before its kind matters,
  // so both commands give the same text.
  EXPECT_EQ(ending(core, c::SetNoteTop{id(9), 3}), ending(core, c::SetFileView{id(9), {}}));  // gone, as any node
}

TEST(DirectSettings, MachinesPassTheirOwnTextsThrough) {
  Core core(canvas({terminal(1, "T"), note(2, "N")}));
  auto attached = core.dispatch(c::AttachHost{registry_ops::RemoteSpec{"Lab.Box", "/srv/app/", "me", std::nullopt}});
  ASSERT_TRUE(attached);
  // The binding differs from what was asked for: the key is derived as "lab-box" from "Lab.Box",
  // and the folder loses its trailing slash. The host name keeps its capitals.
  const model::HostBinding binding{"lab-box", {"Lab.Box", "me", std::nullopt}, "/srv/app", std::nullopt};
  EXPECT_EQ(*attached, CmdOk(ok::HostAttached{binding}));
  // Dispatched directly to see the returned binding, so the event list is checked by hand.
  EXPECT_EQ(core.take_events(), kDirect);
  // Another folder and other capitals do not make it another machine; the refusal names the key it
  // is attached under.
  EXPECT_EQ(ending(core, c::AttachHost{registry_ops::RemoteSpec{"lab.box", "/x", "me", std::nullopt}}),
            "lab.box is already attached to this canvas, as lab-box");

  EXPECT_EQ(ending(core, c::SetNodeHost{id(1), "lab-box"}), "changed");
  EXPECT_EQ(ending(core, c::SetNodeHost{id(1), "lab-box"}), "unchanged");
  EXPECT_EQ(ending(core, c::SetNodeHost{id(2), "lab-box"}), "Only terminals and file nodes can run on another machine");
  // A terminal may have a host, but the key must belong to one attached to this canvas.
  EXPECT_EQ(ending(core, c::SetNodeHost{id(1), "gpu"}), "gpu is not attached to this canvas");

  auto detached = core.dispatch(c::DetachHost{"lab-box"});
  ASSERT_TRUE(detached);
  // Detaching returns the same binding that attaching gave.
  EXPECT_EQ(*detached, CmdOk(ok::HostDetached{binding}));
  // Detaching also reaches the nodes: the terminal that ran there loses its host and becomes a
  // draft.
  EXPECT_EQ(core.document().nodes[0].host, std::nullopt);
  EXPECT_TRUE(core.document().nodes[0].draft);
  EXPECT_EQ(ending(core, c::DetachHost{"lab-box"}), "lab-box is not attached to this canvas");
}

}  // namespace
}  // namespace app_core
