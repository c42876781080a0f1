// A note edited in place as the window sees it: the real canvas view behind
// the real port and surface in a headless window. A click in the note's
// text places the caret there, typed text goes into the edit, Shift+Escape
// ends the edit and gives the keyboard back to the canvas.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/notes/notes.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/view_deps.h"
#include "korvale-desktop/testing/canvas_entry.h"
#include "korvale-desktop/testing/view_window.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"

namespace korvale_desktop::canvas {
namespace {

constexpr NodeId kNote{1};

constexpr NodeId kOther{2};

struct Window : korvale_desktop::testing::ViewWindow {
  explicit Window(bool two_notes = false) {
    const auto entry = korvale_desktop::testing::main_canvas_entry();
    auto doc = fresh_document(entry, "Home");
    doc.nodes = {app_core::fixture::note(kNote.value, "Plan", 100, 100, 300, 240)};
    if (two_notes) doc.nodes.push_back(app_core::fixture::note(kOther.value, "Notes", 500, 100, 300, 240));
    view = CanvasView::create(OpenedDocument{std::move(doc), temp.path() / "S.json", false}, entry,
                              ViewDeps{.hub = hub.hub});
    show();
  }
  const std::string& text() { return view->notes().edit_ref(kNote)->first->area.text; }
  std::uint64_t caret() { return view->notes().edit_ref(kNote)->first->area.cursor; }
};

TEST(EditSurface, AClickPlacesTheCaretTypingEditsAndShiftEscapeEnds) {
  Window x;
  // The note's text as its last edit left it (the note's own file is read
  // by the note code).
  x.view->notes().views().note_edits.emplace(
      kNote, file_nodes::NoteEdit(file_nodes::FileEdit(files::TextFile{"hello\nworld", "rev-1"})));
  const float cell = x.view->notes().mono_cell();
  // Second row, between "r" and "l": the text starts 12 in and 40 down.
  x.w->click(x.at(100 + 12 + cell * 3 + 1, 100 + 40 + 20 + 5));
  ASSERT_EQ(x.view->notes().views().in_place_edit, kNote);
  EXPECT_EQ(x.caret(), 9U);
  EXPECT_EQ(x.view->controller().selection, (std::set<NodeId>{kNote}));
  const auto field = x.w->find(gui::Role::TextInput, "Editing Plan");
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->focused);

  x.w->type("X");
  EXPECT_EQ(x.text(), "hello\nworXld");
  x.w->key("backspace");
  EXPECT_EQ(x.text(), "hello\nworld");
  x.w->key("ctrl-z");
  EXPECT_EQ(x.text(), "hello\nworXld");
  // A composition shows in the text and its commit replaces it.
  x.w->compose("ん");
  EXPECT_EQ(x.text(), "hello\nworXんld");
  x.w->commit("ん");
  EXPECT_EQ(x.text(), "hello\nworXんld");
  EXPECT_FALSE(x.view->notes().marked_length());
  EXPECT_TRUE(x.view->notes().views().note_edits.at(kNote).edit.dirty);

  x.w->key("shift-escape");
  EXPECT_FALSE(x.view->notes().views().in_place_edit);
  EXPECT_EQ(x.view->controller().selection, (std::set<NodeId>{kNote}));
  EXPECT_EQ(x.text(), "hello\nworXんld");
  // The keys are the canvas's again: typing changes nothing.
  x.w->type("Z");
  EXPECT_EQ(x.text(), "hello\nworXんld");
}

TEST(EditSurface, APressOnTheEmptyCanvasEndsTheEdit) {
  Window x;
  x.view->notes().views().note_edits.emplace(
      kNote, file_nodes::NoteEdit(file_nodes::FileEdit(files::TextFile{"hello", "rev-1"})));
  x.w->click(x.at(130, 150));
  ASSERT_EQ(x.view->notes().views().in_place_edit, kNote);
  x.w->click(x.at(900, 700));
  EXPECT_FALSE(x.view->notes().views().in_place_edit);
  EXPECT_TRUE(x.view->controller().selection.empty());
}

// Shift and a click on another note's body adds it to the selection, as
// on its title bar, and ends the edit under way; in the note edited, Shift
// and a click extend its text selection.
TEST(EditSurface, ShiftAndAClickOnAnotherNoteAddsItToTheSelection) {
  Window x(true);
  for (const NodeId id : {kNote, kOther}) {
    x.view->notes().views().note_edits.emplace(
        id, file_nodes::NoteEdit(file_nodes::FileEdit(files::TextFile{"hello\nworld", "rev-1"})));
  }
  x.w->click(x.at(130, 150));
  ASSERT_EQ(x.view->notes().views().in_place_edit, kNote);
  const gui::Modifiers shift{.shift = true};
  x.w->click(x.at(100 + 12 + 40, 100 + 40 + 20 + 5), gui::MouseButton::Left, 1, shift);
  EXPECT_EQ(x.view->notes().views().in_place_edit, kNote);
  EXPECT_NE(x.view->notes().edit_ref(kNote)->first->area.anchor, x.caret()) << "Shift did not extend the text";
  x.w->click(x.at(600, 200), gui::MouseButton::Left, 1, shift);
  EXPECT_EQ(x.view->controller().selection, (std::set<NodeId>{kNote, kOther}));
  EXPECT_FALSE(x.view->notes().views().in_place_edit);
}

// Thirty short lines: more than the note's nine rows show.
std::string thirty_lines() {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += fmt::format("line {}\n", i);
  text.pop_back();
  return text;
}

// The wheel over the note being edited moves its text, a row per 20 px,
// never past its last rows, and leaves the canvas where it is; Ctrl and
// the wheel still zoom.
TEST(EditSurface, TheWheelOverTheEditedNoteScrollsItsTextNotTheCanvas) {
  Window x;
  x.view->notes().views().note_edits.emplace(
      kNote, file_nodes::NoteEdit(file_nodes::FileEdit(files::TextFile{thirty_lines(), "rev-1"})));
  x.w->click(x.at(130, 150));
  ASSERT_EQ(x.view->notes().views().in_place_edit, kNote);
  const auto camera = x.view->controller().camera;
  const auto first_row = [&] { return x.view->notes().views().note_edits.at(kNote).scroll; };
  // Up to its top, then three lines of 16 px down: 48 px, two rows and a
  // fifth, the fifth kept for the next turn.
  x.w->wheel(x.at(200, 200), {0, 100}, true);
  ASSERT_EQ(first_row(), 0U);
  x.w->wheel(x.at(200, 200), {0, -3}, true);
  EXPECT_EQ(first_row(), 2U);
  EXPECT_EQ(x.view->controller().camera, camera) << "the canvas moved";
  // Far down it stops at the last nine rows; back up it stops at the top.
  x.w->wheel(x.at(200, 200), {0, -100}, true);
  EXPECT_EQ(first_row(), 21U);
  x.w->wheel(x.at(200, 200), {0, 100}, true);
  EXPECT_EQ(first_row(), 0U);
  EXPECT_EQ(x.view->controller().camera, camera) << "the canvas moved";
  // Beside the note the wheel pans the canvas as ever.
  x.w->wheel(x.at(900, 700), {0, -3}, true);
  EXPECT_NE(x.view->controller().camera, camera);
  EXPECT_EQ(x.view->notes().views().in_place_edit, kNote);
}

// Zoomed in so far that a notch is less than a row, the notches still add
// up: the wheel moves the edited text as far on the screen at any zoom.
TEST(EditSurface, WhereANotchIsLessThanARowTheNotchesAddUp) {
  Window x;
  x.view->controller().camera.zoom = 1.63f;
  x.redraw();
  x.view->notes().views().note_edits.emplace(
      kNote, file_nodes::NoteEdit(file_nodes::FileEdit(files::TextFile{thirty_lines(), "rev-1"})));
  x.w->click(x.at(130, 150));
  ASSERT_EQ(x.view->notes().views().in_place_edit, kNote);
  const auto first_row = [&] { return x.view->notes().views().note_edits.at(kNote).scroll; };
  x.w->wheel(x.at(200, 200), {0, 100}, true);
  ASSERT_EQ(first_row(), 0U);
  // A row is 20 × 1.63 = 32.6 pixels; a notch 16.
  x.w->wheel(x.at(200, 200), {0, -1}, true);
  EXPECT_EQ(first_row(), 0U);
  x.w->wheel(x.at(200, 200), {0, -1}, true);
  x.w->wheel(x.at(200, 200), {0, -1}, true);
  EXPECT_EQ(first_row(), 1U);
  x.w->wheel(x.at(200, 200), {0, -1}, true);
  x.w->wheel(x.at(200, 200), {0, -1}, true);
  EXPECT_EQ(first_row(), 2U);
  // Back up the same notches, back at the top.
  for (int i = 0; i < 5; ++i) x.w->wheel(x.at(200, 200), {0, 1}, true);
  EXPECT_EQ(first_row(), 0U);
}

// When editing ends the note reads on from the line the editor showed at
// its top, not from its end.
TEST(EditSurface, EndingAnEditKeepsTheLinesItShowed) {
  Window x;
  x.view->notes().views().note_edits.emplace(
      kNote, file_nodes::NoteEdit(file_nodes::FileEdit(files::TextFile{thirty_lines(), "rev-1"})));
  x.view->notes().views().note_texts[kNote] = thirty_lines();
  const auto read = x.view->notes().note_read(kNote);
  const std::pair<int, std::size_t> cases[] = {{100, 0}, {-3, 2}};  // wheel, first row
  for (const auto& [wheel, row] : cases) {
    x.w->click(x.at(130, 150));
    ASSERT_EQ(x.view->notes().views().in_place_edit, kNote);
    x.w->wheel(x.at(200, 200), {0, 100}, true);
    if (wheel < 0) x.w->wheel(x.at(200, 200), {0, static_cast<float>(wheel)}, true);
    ASSERT_EQ(x.view->notes().views().note_edits.at(kNote).scroll, row);
    x.w->key("shift-escape");
    ASSERT_FALSE(x.view->notes().views().in_place_edit);
    x.redraw();
    EXPECT_EQ(read->offset, row) << "first row " << row;
    EXPECT_FALSE(read->at_end);
    EXPECT_FALSE(read->top_line);
  }
}

// Too far out for the note's text to show, a click on it selects it and
// starts no edit, so the canvas's keys stay the canvas's; Enter brings the
// camera close enough to read it first, then edits it.
TEST(EditSurface, FarOutAClickSelectsTheNoteAndEnterComesCloseBeforeEditing) {
  Window x;
  x.view->notes().views().note_edits.emplace(
      kNote, file_nodes::NoteEdit(file_nodes::FileEdit(files::TextFile{"hello", "rev-1"})));
  x.view->controller().camera.zoom = 0.28f;
  x.redraw();
  x.w->click(x.at(200, 250));
  EXPECT_FALSE(x.view->notes().views().in_place_edit);
  EXPECT_EQ(x.view->controller().selection, (std::set<NodeId>{kNote}));
  x.w->type("n");
  EXPECT_EQ(x.text(), "hello");
  x.w->key("enter");
  EXPECT_EQ(x.view->notes().views().in_place_edit, kNote);
  EXPECT_GE(x.view->controller().camera.zoom, 0.5f);
  // The whole note is in the canvas area now.
  const auto corner = x.at(100 + 300, 100 + 240);
  EXPECT_LE(corner.x, 1440);
  EXPECT_LE(corner.y, 900);
}

}  // namespace
}  // namespace korvale_desktop::canvas
