// Deleting the selection from the canvas view: what makes it ask, what the
// question says, and that only an accepted question runs what it held.
// Running terminals are covered on the real service (canvas_view_test.cpp);
// here the hub has no worker, so its terminals never run.
#include <gtest/gtest.h>

#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/pending/delete.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/pending/pending_actions.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

namespace cmd = app_core::command;
using test_support::TempDir;

TEST(DeleteQuestion, SaysWhatWouldBeLost) {
  // The counts in `lost` are given in the order terminals, notes, files.
  struct Case {
    LostWork lost;
    const char* title;
    const char* detail;
  };
  const Case cases[] = {
      {{1, 0, 0}, "Delete 1 running terminal?", "Their processes will be stopped. This cannot be undone."},
      {{2, 0, 0}, "Delete 2 running terminals?", "Their processes will be stopped. This cannot be undone."},
      {{0, 1, 0}, "Delete 1 note with unsaved edits?", "Their unsaved edits will be lost. This cannot be undone."},
      {{0, 0, 3}, "Delete 3 files with unsaved edits?", "Their unsaved edits will be lost. This cannot be undone."},
      {{1, 2, 0}, "Delete 1 running terminal and 2 notes with unsaved edits?",
       "Their processes will be stopped and their unsaved edits lost. This cannot be undone."},
      {{2, 1, 1}, "Delete 2 running terminals, 1 note with unsaved edits and 1 file with unsaved edits?",
       "Their processes will be stopped and their unsaved edits lost. This cannot be undone."},
  };
  for (const Case& c : cases) {
    // The function returns a std::string, so this compares the text and not the pointers.
    EXPECT_EQ(delete_question(c.lost), c.title);
    EXPECT_EQ(delete_detail(c.lost), c.detail) << c.title;
  }
}

// A canvas with two notes and a terminal on a hub without a worker. Members are destroyed in
// reverse order, so the view goes before the hub it uses and before the temporary directory that
// holds its file path.
struct Canvas {
  // Delegates so that the pair made by `inner` has a name in the second constructor, where its two
  // halves can be moved into separate members. Keeping the receiver as a member lets it live as
  // long as the hub.
  Canvas() : Canvas(machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {})) {}
  explicit Canvas(std::pair<machines::terminal_hub::TerminalHub, machines::terminal_hub::JobReceiver> made)
      : hub(std::move(made.first)), jobs(std::move(made.second)) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    view = CanvasView::create(OpenedDocument{fresh_document(entry, "Home"), temp / "S.json", false}, entry,
                              ViewDeps{.hub = hub});
    view->apply({cmd::AddNode{"Plan", {0, 0, 360, 240}, model::NodeKind::MarkdownNote},
                 cmd::AddNode{"Ideas", {400, 0, 360, 240}, model::NodeKind::MarkdownNote},
                 cmd::AddNode{"Stopped", {800, 0, 480, 440}, model::NodeKind::Terminal}});
    // The indexes rely on the fresh document having no nodes of its own and on nodes being stored
    // in the order they were added.
    plan = view->document().nodes.at(0).id;
    ideas = view->document().nodes.at(1).id;
    stopped = view->document().nodes.at(2).id;
  }
  bool has(model::NodeId id) const { return view->document().find_node(id) != nullptr; }
  // Sets the selection directly on the controller, replacing the earlier one, and then takes the
  // same path as a delete by the user. Whether the nodes are gone afterwards depends on whether a
  // question was asked.
  void remove(std::set<model::NodeId> ids) {
    view->controller().selection = std::move(ids);
    view->pending().request_delete();
  }

  TempDir temp;
  machines::terminal_hub::TerminalHub hub;
  machines::terminal_hub::JobReceiver jobs;
  std::shared_ptr<CanvasView> view;
  model::NodeId plan{}, ideas{}, stopped{};
};

TEST(DeleteSelection, AsksForUnsavedNotesAndOnlyAnAcceptedQuestionRuns) {
  Canvas c;
  // Saved notes and a terminal that does not run go at once.
  c.remove({c.ideas, c.stopped});
  // No question means the commands were applied within the request itself, so the nodes are
  // already gone in the next two checks.
  EXPECT_FALSE(c.view->pending().question());
  EXPECT_FALSE(c.has(c.ideas));
  EXPECT_FALSE(c.has(c.stopped));

  c.view->apply({cmd::AddNode{"Ideas", {400, 0, 360, 240}, model::NodeKind::MarkdownNote}});
  // A node just added is the selected one, which gives its id. The old value of `ideas` belongs to
  // the node deleted above and can't be reused.
  c.ideas = *c.view->controller().selection.begin();
  // Only the unsaved mark is set, without editing any text, as that mark is what the request looks
  // at.
  c.view->notes().set_unsaved(c.plan, true);
  c.view->notes().set_unsaved(c.ideas, true);
  c.remove({c.plan});
  // ASSERT and not EXPECT, because the lines below dereference the question and the test must stop
  // if there is none.
  ASSERT_TRUE(c.view->pending().question());
  EXPECT_EQ(c.view->pending().question()->title, "Delete 1 note with unsaved edits?");
  EXPECT_EQ(c.view->pending().question()->accept_label, "Delete");
  EXPECT_TRUE(c.has(c.plan)) << "nothing goes before the answer";

  // A second request replaces the first, which never runs.
  c.remove({c.ideas});
  ASSERT_TRUE(c.view->pending().question());
  // Only one question is held at a time, so this accepts the one about `ideas`. That `plan`
  // survives shows that the first question's commands were dropped and not queued.
  c.view->pending().resolve(true);
  EXPECT_FALSE(c.view->pending().question());
  EXPECT_FALSE(c.has(c.ideas));
  EXPECT_TRUE(c.has(c.plan)) << "the replaced question ran";

  // Refused, it keeps everything; answering again does nothing.
  c.remove({c.plan});
  c.view->pending().resolve(false);
  // By now the refusal has emptied the question. Accepting after it would delete the note if the
  // refused commands were still held somewhere.
  c.view->pending().resolve(true);
  EXPECT_TRUE(c.has(c.plan));

  // Saved since, it goes at once.
  c.view->notes().set_unsaved(c.plan, false);
  // The note was marked unsaved until the line above, so this shows that the mark is read afresh
  // at each request and not remembered from the earlier question.
  c.remove({c.plan});
  EXPECT_FALSE(c.view->pending().question());
  EXPECT_FALSE(c.has(c.plan));
}

TEST(CanvasName, SetNameReplacesTheShownNameAndRedraws) {
  Canvas c;
  // Declared before the view, whose redraw callback refers to it, so the counter outlives the
  // view.
  int redraws = 0;
  const auto entry = korvale_desktop::testing::main_canvas_entry();
  // A second view on the same hub with a file of its own, needed because the fixture's view was
  // made without a redraw callback.
  auto view = CanvasView::create(OpenedDocument{fresh_document(entry, "Home"), c.temp / "T.json", false}, entry,
                                 ViewDeps{.hub = c.hub, .redraw = [&] { ++redraws; }});
  const std::string before = view->name();
  // Counted from here so that redraws during creation don't matter.
  const int at_start = redraws;
  view->set_name("Review board");
  EXPECT_EQ(view->name(), "Review board");
  EXPECT_EQ(redraws, at_start + 1);
  view->set_name("Review board");
  EXPECT_EQ(redraws, at_start + 1) << "the same name draws nothing anew";
  // Makes sure the first set_name was a real change; with an equal starting name the checks above
  // would prove nothing.
  EXPECT_NE(before, "Review board");
}

}  // namespace
}  // namespace korvale_desktop::canvas
