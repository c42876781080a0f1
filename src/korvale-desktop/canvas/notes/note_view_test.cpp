// Notes of a canvas kept on this computer, on real files under a
// temporary state folder: loading, line ends, saving and its conflicts,
// refused note paths, growth, "Save note as file…", and the flush of a
// host note edit to a host that never answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "korvale-desktop/canvas/background/background_work.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/notes/rules/note_rules.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/paint_probe.h"
#include "test_support/test_support.h"

using korvale_desktop::machines::terminal_hub::testing::stage_of;

namespace korvale_desktop::canvas {
namespace {

using namespace std::chrono_literals;
using machines::terminal_hub::TerminalHub;
using test_support::read_file;
using test_support::TempDir;
using test_support::wait_until;
using test_support::write_file;

model::StoredNode note_node(std::uint64_t id, std::string title, std::optional<std::string> note_path = std::nullopt) {
  model::StoredNode node;
  node.id = NodeId{id};
  node.kind = model::NodeKind::MarkdownNote;
  node.title = std::move(title);
  node.width = 300;  // the smallest note the canvas makes, on its grid
  node.height = 216;
  node.note_path = std::move(note_path);
  return node;
}

// A view of canvas "ws1:main" on this computer (or bound to a host) whose
// hub has no worker: nothing the view asks of the hub is ever answered.
struct NoteRig {
  TempDir temp;
  std::pair<TerminalHub, machines::terminal_hub::JobReceiver> quiet = TerminalHub::inner("/nonexistent-state", "desk-test", {});
  std::shared_ptr<CanvasView> view;

  explicit NoteRig(std::vector<model::StoredNode> nodes, bool on_host = false,
                   gui::TextSystem* text_system = nullptr) {
    auto entry = korvale_desktop::testing::main_canvas_entry("ws1");
    if (on_host) entry.remote_host = "localhost";
    auto document = fresh_document(entry, "Home");
    document.nodes = std::move(nodes);
    document.next_node_id = 100;
    view = CanvasView::create(OpenedDocument{std::move(document), temp / "state/workspaces/ws1.json", false}, entry,
                              ViewDeps{.hub = quiet.first,
                                       .text_system = text_system,
                                       .launch = {.state_root = temp / "state"}});
  }
  std::filesystem::path state() const { return temp / "state"; }
  std::filesystem::path file_of(std::uint64_t id) const {
    return temp / "state/workspaces/ws1/notes/main" / (std::to_string(id) + ".md");
  }
  const std::map<NodeId, std::string>& texts() const { return view->notes().views().note_texts; }
  // load_notes, then the background reads' results.
  void load() {
    view->notes().load_notes();
    ASSERT_TRUE(wait_until([&] {
      view->background().drain();
      for (const auto& node : view->document().nodes) {
        if (!texts().contains(node.id)) return false;
      }
      return true;
    }));
  }
  // Opens an in-place edit of the note as the editor does and types.
  file_nodes::FileEdit& edit(std::uint64_t id, std::string_view typed) {
    auto disk = view->notes().note_disk(NodeId{id});
    EXPECT_TRUE(disk);
    auto [it, added] = view->notes().views().note_edits.try_emplace(NodeId{id}, file_nodes::FileEdit(*disk));
    auto& edit = it->second.edit;
    edit.area.cursor = edit.area.anchor = edit.area.text.size();
    edit.area.insert(typed);
    edit.recompute();
    return edit;
  }
};

TEST(LocalNotes, TextsLoadFromTheirFilesAndSaveWithTheirLineEnds) {
  NoteRig rig({note_node(5, "Plan"), note_node(6, "Empty"), note_node(7, "Kept", "docs/kept.md")});
  write_file(rig.file_of(5), "one\r\ntwo\rthree");
  write_file(rig.state() / "workspaces/ws1/docs/kept.md", "by path");
  rig.load();
  EXPECT_EQ(rig.texts().at(NodeId{5}), "one\ntwo\nthree") << "CR LF and a lone CR read as line feeds";
  EXPECT_EQ(rig.texts().at(NodeId{6}), "") << "a missing file is the empty text";
  EXPECT_EQ(rig.texts().at(NodeId{7}), "by path");
  EXPECT_EQ(rig.view->notes().note_disk(NodeId{5})->revision, files::revision("one\r\ntwo\rthree"));

  auto& edit = rig.edit(5, "!");
  rig.view->notes().save_note_edit(NodeId{5});
  EXPECT_EQ(read_file(rig.file_of(5)), "one\r\ntwo\r\nthree!") << "written back with CR LF";
  EXPECT_FALSE(edit.dirty);
  EXPECT_EQ(edit.revision, files::revision("one\r\ntwo\r\nthree!"));
  EXPECT_EQ(rig.texts().at(NodeId{5}), "one\ntwo\nthree!");
  EXPECT_FALSE(rig.view->notice().text());

  rig.edit(6, "new note");
  rig.view->notes().save_note_edit(NodeId{6});
  EXPECT_EQ(read_file(rig.file_of(6)), "new note") << "a note without a file gets one";
}

TEST(LocalNotes, AFileChangedUnderAnEditIsNeverOverwritten) {
  NoteRig rig({note_node(5, "Plan")});
  write_file(rig.file_of(5), "first");
  rig.load();
  auto& edit = rig.edit(5, " and mine");
  write_file(rig.file_of(5), "the agent's");
  rig.view->notes().save_note_edit(NodeId{5});
  EXPECT_EQ(read_file(rig.file_of(5)), "the agent's");
  EXPECT_TRUE(edit.stale);
  EXPECT_TRUE(edit.dirty);
  EXPECT_EQ(edit.area.text, "first and mine") << "the typed text stays";
  EXPECT_EQ(rig.view->notice().text(),
            "Plan changed while you were editing it, so your edits were not saved; right-click it \u2192 Discard my "
            "edits takes that version");

  // The file's new text comes in: the dirty edit keeps its text.
  rig.view->notes().views().note_texts.erase(NodeId{5});
  rig.load();
  EXPECT_EQ(rig.texts().at(NodeId{5}), "the agent's");
  EXPECT_EQ(edit.area.text, "first and mine");
}

// "Discard my edits" on a note whose file changed under its edit: the
// editor closes, nothing is written, and the note shows its file.
TEST(LocalNotes, DiscardingEditsEndsTheEditWithoutSavingAndShowsTheFile) {
  NoteRig rig({note_node(5, "Plan")});
  write_file(rig.file_of(5), "first");
  rig.load();
  rig.edit(5, " and mine");
  rig.view->notes().views().in_place_edit = NodeId{5};
  rig.view->notes().set_unsaved(NodeId{5}, true);
  write_file(rig.file_of(5), "the agent's");

  rig.view->notes().discard_edits(NodeId{5});
  EXPECT_FALSE(rig.view->notes().views().in_place_edit);
  EXPECT_FALSE(rig.view->notes().views().note_edits.contains(NodeId{5}));
  EXPECT_FALSE(rig.view->notes().unsaved(NodeId{5}));
  ASSERT_TRUE(wait_until([&] {
    rig.view->background().drain();
    return rig.texts().contains(NodeId{5});
  }));
  EXPECT_EQ(rig.texts().at(NodeId{5}), "the agent's");
  EXPECT_EQ(rig.view->notes().note_disk(NodeId{5})->revision, files::revision("the agent's"));
  EXPECT_EQ(read_file(rig.file_of(5)), "the agent's");
}

TEST(LocalNotes, ANotePathOutsideItsFolderIsNeitherReadNorWritten) {
  NoteRig rig({note_node(5, "Escape", "../../canary.md"), note_node(6, "Absolute", "/etc/hostname")});
  write_file(rig.state() / "canary.md", "secret");
  rig.load();
  EXPECT_EQ(rig.texts().at(NodeId{5}), "");
  EXPECT_EQ(rig.texts().at(NodeId{6}), "");
  EXPECT_FALSE(rig.view->notes().note_file(NodeId{5}));
  EXPECT_FALSE(rig.view->notes().write_note(NodeId{5}, "over it"));

  file_nodes::FileEdit edit(files::TextFile{"", files::revision("")});
  auto& open = rig.view->notes().views().note_edits.try_emplace(NodeId{5}, std::move(edit)).first->second.edit;
  open.area.insert("over it");
  open.recompute();
  rig.view->notes().save_note_edit(NodeId{5});
  rig.view->notes().flush_notes();
  EXPECT_EQ(read_file(rig.state() / "canary.md"), "secret");
  EXPECT_TRUE(open.dirty) << "nothing was saved";
}

TEST(LocalNotes, NotesMarkedToGrowFitTheirFirstTextOnlyWhenUnlocked) {
  auto locked = note_node(6, "Locked");
  locked.locked = true;
  NoteRig rig({note_node(5, "Agent"), locked, note_node(7, "Plain")});
  // Ten rows at 41 columns: 18 × 10 + 54 = 234, rounded up to 240.
  std::string text = "# Title\n";
  for (int line = 0; line < 9; ++line) text += "abcd\n";
  for (std::uint64_t id : {5, 6, 7}) write_file(rig.file_of(id), text);
  rig.view->notes().grow_note(NodeId{5});
  rig.view->notes().grow_note(NodeId{6});
  rig.load();
  EXPECT_EQ(rig.view->document().find_node(NodeId{5})->height, 240);
  EXPECT_EQ(rig.view->document().find_node(NodeId{6})->height, 216) << "locked";
  EXPECT_EQ(rig.view->document().find_node(NodeId{7})->height, 216) << "not marked";

  // The mark is used once.
  write_file(rig.file_of(5), std::string(2000, 'x'));
  rig.view->notes().views().note_texts.erase(NodeId{5});
  rig.load();
  EXPECT_EQ(rig.view->document().find_node(NodeId{5})->height, 240);
}

// Grown with the text system that draws it, a note of wide letters is as
// tall as the rows the reading view wraps them into: it shows its first
// row and its last without a wheel, where the estimate by characters left
// rows below its edge.
TEST(LocalNotes, ANoteGrownByMeasureShowsAllOfItsRows) {
  paint::probe::Painter painter;
  NoteRig rig({note_node(5, "Wide")}, false, &painter.t.app().text_system());
  std::string text = "# MOWING WAVES\n";
  for (int line = 0; line < 11; ++line) text += "WOW MOW WOW MOW WOW MOW WOW MOW WOW MOWW\n";
  write_file(rig.file_of(5), text);
  rig.view->notes().grow_note(NodeId{5});
  rig.load();
  const model::StoredNode& grown = *rig.view->document().find_node(NodeId{5});
  EXPECT_GT(grown.height, note_rules::grown_height(grown, text)) << "wider than the estimate's 6.6 a character";

  auto read = std::make_shared<node_views::NoteRead>();
  node_views::NodeFrame frame;
  frame.kind = grown.kind;
  frame.title = grown.title;
  frame.text = text;
  frame.note_look = node_views::NoteLook{};
  frame.note_read = read;
  painter.paint(frame, {{0, 0}, {grown.width, grown.height}}, 1);
  EXPECT_GT(read->total, 12u) << "the lines wrapped";
  EXPECT_LE(read->total, read->visible) << "every row in view";
}

TEST(LocalNotes, WriteNoteShowsItsTextAtTheNextLoad) {
  NoteRig rig({note_node(5, "Result")});
  rig.load();
  ASSERT_TRUE(rig.view->notes().write_note(NodeId{5}, "merge passed\r\n"));
  EXPECT_EQ(read_file(rig.file_of(5)), "merge passed\r\n");
  EXPECT_FALSE(rig.texts().contains(NodeId{5}));
  rig.load();
  EXPECT_EQ(rig.texts().at(NodeId{5}), "merge passed\n");
  EXPECT_EQ(rig.view->notes().note_text_now(NodeId{5}), "merge passed\r\n");
}

// A change the host reports (an agent wrote the note's file) is read in the
// hub's pass itself, without waiting for a heartbeat; the note waits among
// the changed ones until its new text shows.
TEST(LocalNotes, AChangeTheHostReportsIsReadInTheHubsPass) {
  NoteRig rig({note_node(5, "Plan"), note_node(6, "Other")});
  write_file(rig.file_of(5), "first");
  write_file(rig.file_of(6), "kept");
  rig.load();
  write_file(rig.file_of(5), "second");
  write_file(rig.file_of(6), "not reported");
  stage_of(rig.quiet.first).note_changes().with([&](auto& changes) { changes = {{rig.view->canvas_key(), 5}}; });
  rig.view->periodic().refresh_terminals();
  EXPECT_EQ(rig.view->notes().changed_notes(), std::set<NodeId>{NodeId{5}});
  EXPECT_FALSE(rig.texts().contains(NodeId{5}));
  ASSERT_TRUE(wait_until([&] {
    rig.view->background().drain();
    return rig.texts().contains(NodeId{5});
  }));
  EXPECT_EQ(rig.texts().at(NodeId{5}), "second");
  EXPECT_EQ(rig.texts().at(NodeId{6}), "kept") << "a note not reported is not read again";
  EXPECT_TRUE(rig.view->notes().changed_notes().empty());
}

// The save dialog as a test answers it: records what it was offered and
// answers with the next path (none: cancelled).
struct Dialog {
  std::vector<std::pair<std::filesystem::path, std::string>> offered;
  std::deque<std::optional<std::filesystem::path>> answers;
  std::function<void()> before_answer;
  NewPathPrompt prompt() {
    return [this](const std::filesystem::path& folder, const std::string& suggested, auto done) {
      offered.emplace_back(folder, suggested);
      if (before_answer) before_answer();
      auto answer = answers.empty() ? std::nullopt : answers.front();
      if (!answers.empty()) answers.pop_front();
      done(answer);
    };
  }
};

TEST(SaveNoteAs, TheTextIsWrittenWhereTheUserChoseAndThePathOfferedAgain) {
  NoteRig rig({note_node(5, "Plan: next/steps?")});
  write_file(rig.file_of(5), "a\r\nb");
  rig.load();
  rig.edit(5, " typed");
  std::filesystem::create_directories(rig.temp / "out");
  Dialog dialog;
  const auto target = rig.temp / "out/chosen.md";
  dialog.answers.push_back(target);
  rig.view->notes().save_note_as(NodeId{5}, dialog.prompt());
  ASSERT_EQ(dialog.offered.size(), 1u);
  EXPECT_EQ(dialog.offered[0].second, "Plan next-steps.md");
  ASSERT_TRUE(wait_until([&] {
    rig.view->background().drain();
    return rig.view->notice().text().has_value();
  }));
  EXPECT_EQ(rig.view->notice().text(), "Saved Plan: next/steps? to " + target.string());
  EXPECT_EQ(read_file(target), "a\r\nb typed") << "the edit's text of that moment, line ends kept";
  for (const auto& entry : std::filesystem::directory_iterator(rig.temp / "out")) {
    EXPECT_EQ(entry.path().filename(), "chosen.md") << "no temporary file left";
  }

  dialog.answers.push_back(std::nullopt);
  rig.view->notice().clear();
  rig.view->notes().save_note_as(NodeId{5}, dialog.prompt());
  ASSERT_EQ(dialog.offered.size(), 2u);
  EXPECT_EQ(dialog.offered[1], std::pair(target.parent_path(), std::string("chosen.md")));
  rig.view->background().drain();
  EXPECT_FALSE(rig.view->notice().text()) << "a cancel says nothing";
}

TEST(SaveNoteAs, ANoteDeletedWhileTheDialogIsOpenWritesNothing) {
  NoteRig rig({note_node(5, "Gone")});
  rig.load();
  Dialog dialog;
  const auto target = rig.temp / "gone.md";
  dialog.answers.push_back(target);
  dialog.before_answer = [&] {
    rig.view->apply({app_core::command::DeleteNodes{{NodeId{5}}}});
  };
  rig.view->notes().save_note_as(NodeId{5}, dialog.prompt());
  rig.view->background().drain();
  EXPECT_EQ(rig.view->notice().text(), "Gone is gone from the canvas, so nothing was saved");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(SaveNoteAs, AHostNoteNotReadYetIsNotOffered) {
  NoteRig rig({note_node(5, "Far")}, /*on_host=*/true);
  Dialog dialog;
  rig.view->notes().save_note_as(NodeId{5}, dialog.prompt());
  EXPECT_TRUE(dialog.offered.empty());
  EXPECT_EQ(rig.view->notice().text(), "Far is still on its way from localhost; try again in a moment");
}

TEST(HostNoteFlush, AHostThatDoesNotAnswerKeepsTheEditDirty) {
  NoteRig rig({note_node(5, "Far")}, /*on_host=*/true);
  rig.view->notes().views().host_notes[NodeId{5}] = files::TextFile{"a\r\nb", files::revision("a\r\nb")};
  auto& edit = rig.edit(5, "!");
  rig.view->notes().flush_notes();  // the hub never answers: gives up after 2 s
  EXPECT_TRUE(edit.dirty);
  EXPECT_FALSE(edit.saving);
  EXPECT_EQ(edit.area.text, "a\nb!");

  // The write went out all the same, with CR LF and the edit's revision.
  sys::RecvStatus status{};
  std::optional<host_wire::files::request::WriteNote> sent;
  while (auto job = rig.quiet.second.recv_for(0ms, &status)) {
    if (auto* files = std::get_if<machines::terminal_hub::job::Files>(&*job)) {
      if (auto* write = std::get_if<host_wire::files::request::WriteNote>(&files->request)) sent = *write;
    }
  }
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->content, "a\r\nb!");
  EXPECT_EQ(sent->revision, files::revision("a\r\nb"));
  EXPECT_EQ(sent->node, 5u);
  EXPECT_EQ(sent->layer, (host_wire::bridge::LayerKey{"ws1", "main", "base"}));
}

}  // namespace
}  // namespace korvale_desktop::canvas
