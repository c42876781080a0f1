// The geometry and keys of in-place editing as tables: rows shown, text
// scale, wrapped rows, x positions to offsets (tabs as four cells), the
// caret's display column and which key does what.
#include "korvale-desktop/canvas/notes/in_place_edit/edit_rows.h"

#include <gtest/gtest.h>

#include "korvale-desktop/canvas/notes/in_place_edit/edit_keys.h"
#include "ui_kit/text_area.h"

namespace korvale_desktop::canvas::edit {
namespace {

using file_nodes::NoteRow;
using model::node::NoteTextSize;

TEST(EditRows, RowsShownFollowHeightScaleAndChrome) {
  struct Case {
    float height;
    const TextBox* box;
    std::optional<NoteTextSize> size;
    std::uint32_t rows;
    long page;
  };
  const Case cases[] = {
      {200, &kNoteBox, NoteTextSize::XLarge, 5, 4},  // rows 28.8 high: floor(156 / 28.8)
      {200, &kFileBox, std::nullopt, 6, 5},          // floor(134 / 20)
      {64, &kNoteBox, NoteTextSize::Medium, 1, 1},   // one row: PageDown moves one
      {30, &kNoteBox, NoteTextSize::Small, 1, 1},    // shorter than its chrome
      {20, &kFileBox, std::nullopt, 1, 1},
      {106, &kFileBox, std::nullopt, 2, 1},
  };
  for (const Case& c : cases) {
    const float scale = text_scale(c.size);
    EXPECT_EQ(visible_rows(c.height, *c.box, scale), c.rows) << c.height;
    EXPECT_EQ(page_size(raw_rows(c.height, *c.box, scale)), c.page) << c.height;
  }
  EXPECT_FLOAT_EQ(text_scale(NoteTextSize::Small), 0.88F);
  EXPECT_FLOAT_EQ(text_scale(std::nullopt), 1.0F);
  EXPECT_FLOAT_EQ(text_scale(NoteTextSize::Large), 1.2F);
  EXPECT_FLOAT_EQ(text_scale(NoteTextSize::XLarge) * kRowHeight, 28.8F);
}

TEST(EditRows, WrapBreaksAfterSpacesAndInsideLongWords) {
  struct Case {
    std::string text;
    float width;  // in cells of 1
    std::vector<NoteRow> rows;
  };
  const Case cases[] = {
      {"", 10, {{0, 0, true}}},
      {"a\n\nb", 10, {{0, 1, true}, {2, 2, true}, {3, 4, true}}},
      {"hello world foo", 11, {{0, 6, false}, {6, 15, true}}},
      {"abcdefghij", 4, {{0, 4, false}, {4, 8, false}, {8, 10, true}}},
      // A tab is four cells wide and a break follows it.
      {"\tab", 5, {{0, 1, false}, {1, 3, true}}},
      {"0123456789", 10, {{0, 10, true}}},
      // Every row keeps one character, however narrow the note.
      {"ab", 0, {{0, 1, false}, {1, 2, true}}},
      // Characters, not bytes: "é" is one cell.
      {"éé éé", 3, {{0, 5, false}, {5, 9, true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_rows(c.text, c.width, 1), c.rows) << c.text;
  // The same at another cell width.
  EXPECT_EQ(wrap_rows("hello world foo", 66, 6), (std::vector<NoteRow>{{0, 6, false}, {6, 15, true}}));
}

TEST(EditRows, TheCaretsRowTakesSoftBoundariesToTheNextRow) {
  const std::vector<NoteRow> soft{{0, 6, false}, {6, 15, true}};
  EXPECT_EQ(row_of(soft, 0), 0U);
  EXPECT_EQ(row_of(soft, 5), 0U);
  EXPECT_EQ(row_of(soft, 6), 1U);
  EXPECT_EQ(row_of(soft, 15), 1U);
  const std::vector<NoteRow> lines{{0, 1, true}, {2, 3, true}};
  EXPECT_EQ(row_of(lines, 1), 0U);  // at its line's end
  EXPECT_EQ(row_of(lines, 2), 1U);
  EXPECT_EQ(keep_in_view(0, 10, 6), 5U);
  EXPECT_EQ(keep_in_view(8, 3, 6), 3U);
  EXPECT_EQ(keep_in_view(4, 6, 6), 4U);
}

TEST(EditRows, XPositionsLandOnTheClosestCharacterAndTabHalves) {
  struct Case {
    float x;
    std::size_t index;
  };
  for (const Case& c : {Case{-3, 0}, Case{4, 0}, Case{6, 1}, Case{14, 1}, Case{16, 2}, Case{100, 4}}) {
    EXPECT_EQ(closest_index("abcd", c.x, 10), c.index) << c.x;
  }
  // "a\tb" shows as "a    b": positions 1 to 4 are the tab.
  struct Back {
    std::size_t expanded;
    std::size_t offset;
  };
  for (const Back& b : {Back{0, 0}, Back{1, 1}, Back{2, 1}, Back{3, 2}, Back{4, 2}, Back{5, 2}, Back{6, 3}, Back{9, 3}}) {
    EXPECT_EQ(unexpand("a\tb", b.expanded), b.offset) << b.expanded;
  }
  EXPECT_EQ(expand_tabs("a\tb"), "a    b");
  EXPECT_EQ(cells_to("a\tbé", 5), 7U);
}

TEST(EditKeys, ControlAndSuperAreTheCommandModifier) {
  struct Case {
    const char* key;
    std::optional<KeyStep> step;
    bool extend = false;
  };
  const Case cases[] = {
      {"ctrl-c", KeyStep::Copy},
      {"cmd-c", KeyStep::Copy},
      {"ctrl-shift-c", std::nullopt},  // the terminal's copy binding
      {"cmd-shift-c", std::nullopt},
      {"ctrl-s", KeyStep::Save},
      {"cmd-s", KeyStep::Save},
      {"ctrl-v", KeyStep::Paste},
      {"cmd-v", KeyStep::Paste},
      {"ctrl-x", KeyStep::Cut},
      {"cmd-x", KeyStep::Cut},
      {"ctrl-y", KeyStep::Redo},
      {"ctrl-z", KeyStep::Undo},
      {"cmd-z", KeyStep::Undo},
      {"ctrl-shift-z", KeyStep::Redo, true},
      {"cmd-shift-z", KeyStep::Redo, true},
      {"ctrl-a", KeyStep::SelectAll},
      {"cmd-a", KeyStep::SelectAll},
      {"ctrl-b", std::nullopt},
      {"a", std::nullopt},  // typed text comes through the input method
      {"shift-a", std::nullopt},
      {"up", KeyStep::Up},
      {"shift-down", KeyStep::Down, true},
      {"tab", KeyStep::Indent},
      {"shift-tab", KeyStep::Outdent, true},
      {"ctrl-tab", std::nullopt},
      {"home", KeyStep::LineStart},
      {"shift-home", KeyStep::LineStart, true},
      {"ctrl-home", KeyStep::TextStart},
      {"cmd-end", KeyStep::TextEnd},
      {"cmd-shift-end", KeyStep::TextEnd, true},
      {"end", KeyStep::LineEnd},
      {"left", KeyStep::Left},
      {"ctrl-left", KeyStep::WordLeft},
      {"cmd-shift-right", KeyStep::WordRight, true},
      {"right", KeyStep::Right},
      {"enter", KeyStep::Newline},
      {"shift-enter", KeyStep::Newline, true},
      {"ctrl-enter", std::nullopt},  // the key bindings'
      {"alt-enter", std::nullopt},
      {"escape", KeyStep::Leave},
      {"shift-escape", KeyStep::Leave, true},
      {"pageup", KeyStep::PageUp},
      {"shift-pagedown", KeyStep::PageDown, true},
      {"delete", KeyStep::Delete},
      {"ctrl-delete", KeyStep::DeleteWordForward},
      {"cmd-delete", KeyStep::DeleteWordForward},
      {"backspace", KeyStep::Backspace},
      {"ctrl-backspace", KeyStep::DeleteWordBack},
      {"cmd-backspace", KeyStep::DeleteWordBack},
  };
  for (const Case& c : cases) {
    auto key = gui::Keystroke::parse(c.key);
    ASSERT_TRUE(key) << c.key;
    const auto action = key_action(*key);
    ASSERT_EQ(action.has_value(), c.step.has_value()) << c.key;
    if (!action) continue;
    EXPECT_EQ(action->step, *c.step) << c.key;
    EXPECT_EQ(action->extend, c.extend) << c.key;
  }
}

}  // namespace
TEST(EditRows, RowOffsetFindsTheByteUnderAColumn) {
  struct Case {
    std::string_view row;
    std::size_t len;
    bool end_ok;
    std::size_t column;
    std::size_t offset;
  };
  const Case cases[] = {
      {"a\tb", 3, false, 0, 0}, {"a\tb", 3, false, 2, 1}, {"a\tb", 3, false, 3, 2}, {"a\tb", 3, false, 5, 2},
      {"a\tb", 3, false, 9, 2}, {"a\tb", 3, true, 9, 3},  {"", 0, false, 7, 0},     {"abc", 0, true, 2, 0},
      {"a\t", 2, false, 3, 1},  {"a\t", 2, true, 3, 2},   {"a\t", 2, false, 2, 1},  {"ab\xc3\xa9", 4, false, 9, 2},
      {"ab\xc3\xa9", 4, true, 9, 4}, {"ab\xc3\xa9", 4, false, 3, 2}, {"abcdef", 3, false, 9, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edit::row_offset(c.row, c.len, c.end_ok, c.column), c.offset)
        << c.row << " len " << c.len << " end_ok " << c.end_ok << " column " << c.column;
  }
}

}  // namespace korvale_desktop::canvas::edit
