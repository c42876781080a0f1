// In-place editing on a canvas view without a window: where a point lands
// in the text at a zoom, vertical moves over a note's wrapped rows, the
// caret kept in view, the keys, the input method and the refusals.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/files/files.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/paint/frame/frame.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

using file_nodes::FileEdit;
using file_nodes::NoteEdit;
using model::NodeKind;
namespace fx = app_core::fixture;

constexpr NodeId kNote{1};
constexpr NodeId kFile{2};
constexpr NodeId kBox{3};

struct Editing {
  explicit Editing(float note_width = 300, bool read_only = false) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto doc = fresh_document(entry, "Home");
    // Project files are edited only on a canvas whose project folder exists.
    doc.workspace.project_root = temp.path().string();
    doc.nodes = {fx::note(kNote.value, "Plan", 100, 100, note_width, 400),
                 fx::node(kFile.value, NodeKind::ProjectFile, "todo.txt", 500, 100, 400, 200),
                 fx::node(kBox.value, NodeKind::Rectangle, "Box", 100, 700, 100, 100)};
    view = CanvasView::create(OpenedDocument{std::move(doc), temp.path() / "S.json", read_only}, entry,
                              ViewDeps{.hub = hub.first});
    // One monospace cell of 6 canvas units at size 12.
    view->agents().set_cell_width(6.5F);
  }
  void note_text(std::string text) {
    view->notes().views().note_edits.emplace(kNote, NoteEdit(FileEdit(files::TextFile{std::move(text), "rev-1"})));
  }
  void file_text(std::string text) {
    view->files().views().files[kFile].text = files::TextFile{std::move(text), "rev-1"};
  }
  const ui_kit::text_area::TextArea& area(NodeId id) { return view->notes().edit_ref(id)->first->area; }

  test_support::TempDir temp;
  // A hub without a worker: nothing here asks a host.
  std::pair<machines::terminal_hub::TerminalHub, machines::terminal_hub::JobReceiver> hub =
      machines::terminal_hub::TerminalHub::inner("/nonexistent-state", "desk-test", {});
  std::shared_ptr<CanvasView> view;
};

TEST(EditView, APointMapsToItsOffsetAtAnyZoom) {
  Editing e;
  e.file_text("alpha\n\tbeta\ngamma");
  ASSERT_TRUE(e.view->notes().begin_edit(kFile));
  auto& camera = e.view->controller().camera;
  camera.x = 400;
  camera.y = 50;
  camera.zoom = 2;
  camera.screen_origin = {10, 20};
  // The text starts 54 units in and 62 down; rows are 20 high, cells 6.
  const float left = 554, top = 162;
  struct Case {
    float x, y;  // canvas units
    std::uint64_t offset;
  };
  const Case cases[] = {
      {left + 13, top + 5, 2},       // nearer the start of "p"
      {left + 16, top + 5, 3},       // past the middle of "p"
      {left + 500, top + 5, 5},      // right of the line: its end
      {left + 13, top - 12, 0},      // above the first row: its start
      {left + 13, top + 100, 17},    // below the last row: the end of the text
      {left + 7, top + 25, 6},       // the left half of the tab: before it
      {left + 14, top + 25, 7},      // its right half: after it
      {left - 20, top + 45, 12},     // left of the text: the line's start
  };
  for (const Case& c : cases) {
    // As the surface does: the window point through the camera.
    const app_core::Point window = camera.to_screen({c.x, c.y});
    EXPECT_EQ(e.view->notes().text_offset_at(kFile, camera.to_canvas(window)), c.offset) << c.x << "," << c.y;
  }
  EXPECT_FALSE(e.view->notes().text_offset_at(kBox, {150, 750}));
}

TEST(EditView, ClicksPlaceTheCaretSelectAWordOrTheWholeLine) {
  Editing e;
  e.file_text("one two\nlast");
  const float left = 554, top = 162;
  e.view->notes().start_editing(kFile, 1, false, {left + 27, top + 5});
  EXPECT_EQ(e.view->notes().views().in_place_edit, kFile);
  EXPECT_EQ(e.view->files().views().entered_file, kFile);
  EXPECT_EQ(e.view->notes().views().selecting, kFile);
  EXPECT_EQ(e.area(kFile).cursor, 5U);
  EXPECT_EQ(e.area(kFile).anchor, 5U);
  e.view->notes().start_editing(kFile, 1, true, {left + 1, top + 5});
  EXPECT_EQ(e.area(kFile).selection(), (std::pair<std::uint64_t, std::uint64_t>{0, 5}));
  e.view->notes().start_editing(kFile, 2, false, {left + 27, top + 5});
  EXPECT_EQ(e.area(kFile).selection(), (std::pair<std::uint64_t, std::uint64_t>{4, 7}));
  e.view->notes().start_editing(kFile, 3, false, {left + 1, top + 5});
  EXPECT_EQ(e.area(kFile).selection(), (std::pair<std::uint64_t, std::uint64_t>{0, 8}));
  // The last line has no line break: the selection runs to the end.
  e.view->notes().start_editing(kFile, 3, false, {left + 1, top + 25});
  EXPECT_EQ(e.area(kFile).selection(), (std::pair<std::uint64_t, std::uint64_t>{8, 12}));
  // A drag moves the caret and keeps the anchor.
  e.view->notes().start_editing(kFile, 1, false, {left + 1, top + 5});
  e.view->notes().drag_text({left + 19, top + 25});
  EXPECT_EQ(e.area(kFile).selection(), (std::pair<std::uint64_t, std::uint64_t>{0, 11}));
  e.view->notes().release_text();
  EXPECT_FALSE(e.view->notes().views().selecting);
}

TEST(EditView, VerticalMovesOverWrappedRowsKeepTheGoalX) {
  // 82 wide: rows of (82 - 22) / 6 = 10 cells.
  Editing e(82);
  e.note_text("0123456789abcdef\nxy\n0123456789");
  ASSERT_TRUE(e.view->notes().begin_edit(kNote));
  e.view->notes().wrap_note(kNote, 6);
  const auto& rows = e.view->notes().views().note_edits.at(kNote).rows;
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_FALSE(rows[0].ends_line);
  e.view->notes().edit_text(kNote, [](ui_kit::text_area::TextArea& a) { a.cursor = a.anchor = 7; });
  e.view->notes().wrap_note(kNote, 6);
  struct Step {
    long rows;
    std::uint64_t caret;
  };
  // Down through "abcdef" and "xy" and back to column 7 on the long row.
  for (const Step& s : {Step{1, 16}, Step{1, 19}, Step{1, 27}, Step{1, 30}}) {
    e.view->notes().move_vertically(kNote, s.rows, false);
    EXPECT_EQ(e.area(kNote).cursor, s.caret) << s.caret;
  }
  e.view->notes().wrap_note(kNote, 6);
  for (const Step& s : {Step{-1, 19}, Step{-1, 16}, Step{-1, 7}, Step{-1, 0}}) {
    e.view->notes().move_vertically(kNote, s.rows, true);
    EXPECT_EQ(e.area(kNote).cursor, s.caret) << s.caret;
  }
  EXPECT_EQ(e.area(kNote).anchor, 30U);  // extended all the way
  // Any other edit forgets the goal.
  e.view->notes().edit_text(kNote, [](ui_kit::text_area::TextArea& a) { a.insert("!"); });
  EXPECT_FALSE(e.view->notes().views().note_edits.at(kNote).goal_x);
  EXPECT_TRUE(e.view->notes().views().note_edits.at(kNote).reveal);
}

TEST(EditView, WrappingKeepsTheCaretInViewAndTheScrollInRange) {
  Editing e(82);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line\n";
  e.note_text(text);
  ASSERT_TRUE(e.view->notes().begin_edit(kNote));
  e.view->notes().wrap_note(kNote, 6);
  auto& note = e.view->notes().views().note_edits.at(kNote);
  // 400 high: (400 - 44) / 20 = 17 rows.
  EXPECT_EQ(e.view->notes().visible_rows(kNote), 17U);
  e.view->notes().edit_text(kNote, [](ui_kit::text_area::TextArea& a) { a.cursor = a.anchor = a.text.size(); });
  e.view->notes().wrap_note(kNote, 6);
  EXPECT_EQ(note.scroll, 41U - 17U);
  EXPECT_FALSE(note.reveal);
  note.scroll = 500;
  e.view->notes().wrap_note(kNote, 6);
  EXPECT_EQ(note.scroll, 24U);
}

TEST(EditView, AProjectFileKeepsTheCaretInViewAfterAPasteOf100Lines) {
  Editing e;
  e.file_text("top\n");
  ASSERT_TRUE(e.view->notes().enter_edit(kFile));
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "l\r\n";
  e.view->notes().paste(lines);
  // 200 high: six lines show; the caret is on line 100.
  EXPECT_EQ(e.view->files().views().files.at(kFile).scroll, 95U);
  EXPECT_EQ(e.area(kFile).text.find('\r'), std::string::npos);
  EXPECT_TRUE(e.view->notes().edit_ref(kFile)->first->dirty);
  EXPECT_TRUE(e.view->notes().unsaved(kFile));
}

// 400 wide: rows of (400 - 64) / 6 = 56 cells right of the line numbers.
TEST(EditView, AProjectFileUnderEditWrapsItsLongLinesAndMovesOverTheRows) {
  Editing e;
  const std::string long_line(120, 'a');
  e.file_text("short\n" + long_line + "\nend");
  ASSERT_TRUE(e.view->notes().begin_edit(kFile));
  const auto& file = e.view->files().views().files.at(kFile);
  ASSERT_EQ(file.rows.size(), 5U);
  EXPECT_EQ(file.rows[1].start, 6U);
  EXPECT_EQ(file.rows[2].start, 6U + 56);
  EXPECT_FALSE(file.rows[1].ends_line);
  EXPECT_TRUE(file.rows[3].ends_line);

  // A press lands on the row under it, not on the line's start.
  const float left = 554, top = 162;
  e.view->notes().start_editing(kFile, 1, false, {left + 3 * 6 + 1, top + 2 * 20 + 5});
  EXPECT_EQ(e.area(kFile).cursor, 6U + 56 + 3);

  // Up and down go row by row at the same x, past the ends to the text's.
  struct Step {
    long rows;
    std::uint64_t caret;
  };
  for (const Step& s : {Step{-1, 9}, Step{-1, 3}, Step{-1, 0}}) {
    e.view->notes().move_vertically(kFile, s.rows, false);
    EXPECT_EQ(e.area(kFile).cursor, s.caret) << s.caret;
  }
  e.view->notes().edit_text(kFile, [](ui_kit::text_area::TextArea& a) { a.cursor = a.anchor = 3; });
  for (const Step& s : {Step{1, 9}, Step{1, 65}, Step{1, 121}, Step{1, 130}, Step{1, 130}}) {
    e.view->notes().move_vertically(kFile, s.rows, false);
    EXPECT_EQ(e.area(kFile).cursor, s.caret) << s.caret;
  }

  // The rows shown: a line's number on its first row only.
  model::StoredNode node = *e.view->document().find_node(kFile);
  node.project_file_path = "todo.txt";
  node_views::NodeFrame frame;
  e.view->notes().file_frame(node, frame, 6);
  ASSERT_TRUE(frame.content);
  const auto& text = std::get<node_views::TextContent>(*frame.content);
  std::vector<std::optional<size_t>> numbers;
  for (const auto& line : text.lines) numbers.push_back(line.number);
  EXPECT_EQ(numbers, (std::vector<std::optional<size_t>>{1, 2, std::nullopt, std::nullopt, 3}));
  EXPECT_EQ(text.lines[2].text, std::string(56, 'a'));
}

TEST(EditView, AProjectFileScrollsByRowsWhileEditedAndByLinesAgainWhenItsEditGoes) {
  Editing e;
  std::string text;
  for (int i = 0; i < 10; ++i) text += fmt::format("{}\n", std::string(120, static_cast<char>('a' + i)));
  e.file_text(text);
  // Read with line 4 on top: the edit starts there.
  e.view->files().views().files[kFile].scroll = 4;
  ASSERT_TRUE(e.view->notes().enter_edit(kFile));
  auto& file = e.view->files().views().files.at(kFile);
  ASSERT_EQ(file.rows.size(), 31U);  // three rows a line, and the empty last line
  EXPECT_EQ(file.scroll, 12U);
  EXPECT_EQ(e.area(kFile).cursor, 4U * 121);
  // The caret at the end: six rows show, the last ones.
  e.view->notes().edit_text(kFile, [](ui_kit::text_area::TextArea& a) { a.cursor = a.anchor = a.text.size(); });
  EXPECT_EQ(file.scroll, 31U - 6U);
  // Back up to line 7: its first row comes on top.
  e.view->notes().edit_text(kFile, [](ui_kit::text_area::TextArea& a) { a.cursor = a.anchor = 7U * 121 + 60; });
  EXPECT_EQ(file.scroll, 22U);
  // The edit dropped: the line that held the top row is on top.
  file.drop_edit();
  EXPECT_EQ(file.scroll, 7U);
  EXPECT_TRUE(file.rows.empty());
  EXPECT_FALSE(file.edit);
}

TEST(EditView, KeysCopyCutUndoPageAndLeave) {
  Editing e;
  std::string text;
  for (int i = 0; i < 20; ++i) text += "row\n";
  e.file_text(text);
  ASSERT_TRUE(e.view->notes().begin_edit(kFile));
  auto key = [&](const char* k) { return e.view->notes().text_key(*gui::Keystroke::parse(k)); };
  EXPECT_FALSE(key("a").handled);
  EXPECT_FALSE(key("ctrl-shift-c").handled);
  EXPECT_TRUE(key("pagedown").handled);
  EXPECT_EQ(e.area(kFile).position().first, 5U);  // six lines show: a page is five
  EXPECT_TRUE(key("cmd-a").handled);
  auto copied = key("cmd-c");
  EXPECT_EQ(copied.clipboard, text);
  auto cut = key("ctrl-x");
  EXPECT_EQ(cut.clipboard, text);
  EXPECT_EQ(e.area(kFile).text, "");
  EXPECT_TRUE(key("ctrl-v").paste);
  key("cmd-z");
  EXPECT_EQ(e.area(kFile).text, text);
  EXPECT_FALSE(e.view->notes().edit_ref(kFile)->first->dirty);
  auto left = key("shift-escape");
  EXPECT_TRUE(left.left);
  EXPECT_FALSE(e.view->notes().views().in_place_edit);
  EXPECT_EQ(e.view->controller().selection, (std::set<NodeId>{kFile}));
  // With nothing edited no key is taken.
  EXPECT_FALSE(key("escape").handled);
}

TEST(EditView, TheInputMethodComposesAndCommitsAtTheCaret) {
  Editing e;
  e.note_text("ab");
  ASSERT_TRUE(e.view->notes().begin_edit(kNote));
  e.view->notes().edit_text(kNote, [](ui_kit::text_area::TextArea& a) { a.cursor = a.anchor = 1; });
  e.view->notes().mark_text("に😀");
  EXPECT_EQ(e.view->notes().marked_length(), 3U);  // the emoji is two UTF-16 units
  e.view->notes().unmark_text();
  EXPECT_EQ(e.area(kNote).text, "aに😀b");
  EXPECT_FALSE(e.view->notes().marked_length());
  e.view->notes().commit_text("x\r\ny");
  EXPECT_EQ(e.area(kNote).text, "aに😀x\nyb");
  EXPECT_TRUE(e.view->notes().views().note_edits.at(kNote).edit.dirty);
}

TEST(EditView, RefusedEditsChangeNothing) {
  Editing e;
  EXPECT_FALSE(e.view->notes().begin_edit(kFile));  // not loaded
  e.file_text("text");
  e.view->files().views().files[kFile].mode = 1;  // showing its changes
  EXPECT_FALSE(e.view->notes().begin_edit(kFile));
  EXPECT_FALSE(e.view->notes().enter_edit(kFile));
  EXPECT_FALSE(e.view->notes().begin_edit(kBox));
  EXPECT_FALSE(e.view->notes().begin_edit(NodeId{99}));
  EXPECT_FALSE(e.view->notes().views().in_place_edit);
  EXPECT_FALSE(e.view->files().views().files.at(kFile).edit);

  // A canvas that keeps no changes edits no note.
  Editing frozen(300, true);
  frozen.note_text("kept");
  EXPECT_FALSE(frozen.view->notes().begin_edit(kNote));
}

TEST(EditView, APressElsewhereEndsTheEditAndAPressInItGoesOn) {
  Editing e;
  e.note_text("hello\nworld");
  // Note text starts 12 in and 40 down.
  e.view->notes().press_node(kNote, 1, false, {112 + 19, 140 + 25});
  EXPECT_EQ(e.view->notes().views().in_place_edit, kNote);
  EXPECT_EQ(e.area(kNote).cursor, 9U);
  e.view->notes().press_node(kNote, 1, false, {112 + 1, 140 + 5});
  EXPECT_EQ(e.view->notes().views().in_place_edit, kNote);
  EXPECT_EQ(e.area(kNote).cursor, 0U);
  e.view->notes().press_node(std::nullopt, 1, false, {0, 0});
  EXPECT_FALSE(e.view->notes().views().in_place_edit);
  // The edit stays for the next time, caret and all.
  ASSERT_TRUE(e.view->notes().begin_edit(kNote));
  EXPECT_EQ(e.area(kNote).cursor, 0U);
}

}  // namespace
}  // namespace korvale_desktop::canvas
