#include <gtest/gtest.h>

#include "app_core/testing/test_util.h"
#include "korvale-desktop/canvas/paint/frame/note_look.h"
#include "korvale-desktop/canvas/paint/frame_build/edit_rows.h"
#include "korvale-desktop/canvas/paint/frame_build/frame_build.h"
#include "korvale-desktop/canvas/paint/note_view.h"
#include "korvale-desktop/testing/paint_probe.h"

namespace korvale_desktop::canvas::paint {
namespace {

using model::node::NoteTextSize;
using node_views::NoteLook;
using node_views::NoteRead;

TEST(NoteLooks, OwnStyleThenDefaultsThenNothing) {
  struct Case {
    std::optional<std::string> custom, background, own_text, default_text;
    std::optional<bool> own_mono;
    bool default_mono;
    std::optional<NoteTextSize> own_size, default_size;
    NoteLook look;
  };
  const Case cases[] = {
      {{}, {}, {}, {}, {}, false, {}, {}, {std::nullopt, std::nullopt, false, NoteTextSize::Medium}},
      {"#112233", "#445566", {}, {}, {}, false, {}, {}, {0x112233ffu, std::nullopt, false, NoteTextSize::Medium}},
      // Not a colour: the defaults' background; then neither is one.
      {"blue-ish", "#445566", {}, {}, {}, false, {}, {}, {0x445566ffu, std::nullopt, false, NoteTextSize::Medium}},
      {"blue-ish", "#44", {}, {}, {}, false, {}, {}, {std::nullopt, std::nullopt, false, NoteTextSize::Medium}},
      {{}, {}, "#ff0000", "#00ff00", {}, false, {}, {}, {std::nullopt, 0xff0000ffu, false, NoteTextSize::Medium}},
      {{}, {}, "red", "#00ff00", {}, false, {}, {}, {std::nullopt, 0x00ff00ffu, false, NoteTextSize::Medium}},
      {{}, {}, {}, {}, false, true, {}, {}, {std::nullopt, std::nullopt, false, NoteTextSize::Medium}},
      {{}, {}, {}, {}, {}, true, {}, NoteTextSize::Large, {std::nullopt, std::nullopt, true, NoteTextSize::Large}},
      {{},
       {},
       {},
       {},
       {},
       false,
       NoteTextSize::Small,
       NoteTextSize::Large,
       {std::nullopt, std::nullopt, false, NoteTextSize::Small}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    model::StoredNode n = app_core::fixture::note(1, "N");
    n.custom_color = k.custom;
    n.note_style = {k.own_size, k.own_mono, k.own_text};
    const note_look::NoteDefaults d{k.background, k.default_text, k.default_mono, k.default_size};
    EXPECT_EQ(note_look::of(n, d), k.look) << "case " << i;
  }
  EXPECT_EQ(node_views::note_row_height({}, 1), 18);     // 12.5 × 1.4, rounded
  EXPECT_EQ(node_views::note_row_height({}, 0.1f), 11);  // at least 8 px text
  EXPECT_EQ(node_views::note_row_height({std::nullopt, std::nullopt, true, NoteTextSize::XLarge}, 1), 26);
}

TEST(NoteReading, HeadingsLoseTheirMarks) {
  using note_view::ReadLine;
  EXPECT_EQ(note_view::read_lines("## Plan\r\nfirst\n#\na # b\n#\tTabbed\n"),
            (std::vector<ReadLine>{{"Plan", true}, {"first", false}, {"", true}, {"a # b", false}, {"Tabbed", true}}));
  EXPECT_TRUE(note_view::read_lines("").empty());
}

TEST(NoteReading, OffsetFollowsTheEndOrTheStoredPlace) {
  const std::vector<size_t> ten(10, 1);
  NoteRead scrolled;
  scrolled.at_end = false;
  scrolled.offset = 2;
  NoteRead past = scrolled;
  past.offset = 9;
  struct Case {
    std::vector<size_t> rows;
    size_t visible;
    const NoteRead* read;
    note_view::ReadPlan plan;
  };
  const Case cases[] = {
      {ten, 4, nullptr, {10, 6, 6, true, false}},     // follows its end: rows 7 to 10
      {ten, 4, &scrolled, {10, 2, 2, true, true}},    // rows 3 to 6, both hints
      {ten, 4, &past, {10, 6, 6, true, false}},       // the text shrank under the offset
      {ten, 1, &scrolled, {10, 2, 2, false, false}},  // one row: no hints
      {{3, 1, 2}, 2, nullptr, {6, 4, 2, true, false}}, {{3, 1, 2}, 2, &scrolled, {6, 2, 0, true, true}},
      {{2}, 4, nullptr, {2, 0, 0, false, false}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(note_view::plan(cases[i].rows, cases[i].visible, cases[i].read), cases[i].plan) << "case " << i;
  }
}

TEST(NoteReading, TheWheelMovesWholeRowsAndFindsTheEndAgain) {
  NoteRead r;
  r.total = 10;
  r.visible = 4;
  r.offset = 6;
  EXPECT_TRUE(node_views::scroll_read(r, 36, 18));  // two rows up
  EXPECT_EQ(r.offset, 4u);
  EXPECT_FALSE(r.at_end);
  EXPECT_TRUE(node_views::scroll_read(r, 9, 18));  // half a row waits
  EXPECT_EQ(r.offset, 4u);
  EXPECT_TRUE(node_views::scroll_read(r, 9, 18));
  EXPECT_EQ(r.offset, 3u);
  EXPECT_TRUE(node_views::scroll_read(r, 500, 18));
  EXPECT_EQ(r.offset, 0u);
  EXPECT_TRUE(node_views::scroll_read(r, -500, 18));  // down past the last row
  EXPECT_EQ(r.offset, 6u);
  EXPECT_TRUE(r.at_end);
  NoteRead fits;
  fits.total = 3;
  fits.visible = 4;
  EXPECT_FALSE(node_views::scroll_read(fits, -18, 18));
}

// A notch (16 px) shorter than a row still counts, also while the note
// follows its end: at every zoom the notches add up to the same distance on
// the screen.
TEST(NoteReading, NotchesShorterThanARowAddUpAtTheEndToo) {
  struct Case {
    float row;  // 163 %, 100 % and 39 % of a medium note's rows
    int notches;
    size_t moved;
  } cases[] = {{29, 1, 0}, {29, 2, 1}, {29, 5, 2}, {18, 1, 0}, {18, 3, 2}, {11, 1, 1}, {11, 5, 7}};
  for (const Case& c : cases) {
    NoteRead r;
    r.total = 42;
    r.visible = 20;
    for (int i = 0; i < c.notches; ++i) EXPECT_TRUE(node_views::scroll_read(r, 16, c.row));
    EXPECT_EQ(r.offset, 22 - c.moved) << c.row << " px rows, " << c.notches << " notches";
    EXPECT_EQ(r.at_end, c.moved == 0) << c.row << " px rows, " << c.notches << " notches";
  }
}

TEST(NoteEditRows, CaretMarkedTextAndSelectionLandOnTheirRows) {
  ui_kit::text_area::TextArea area("ab\tcd efgh\n\nxyz", false);
  // "ab\tcd " | "efgh" wrapped, then an empty line, then "xyz".
  const std::vector<file_nodes::NoteRow> rows = {{0, 6, false}, {6, 10, true}, {11, 11, true}, {12, 15, true}};
  area.cursor = 6;  // the wrap point: the second row's start
  area.anchor = 4;  // "cd" selected from the first row on
  edit_rows::Shown s = edit_rows::visible(area, rows, 0, 3, true);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"ab    cd ", "efgh", ""}));
  ASSERT_TRUE(s.caret_state.caret);
  EXPECT_EQ(s.caret_state.caret->row, 1u);
  EXPECT_EQ(s.caret_state.caret->column, 0u);
  ASSERT_EQ(s.spans.size(), 1u);
  EXPECT_EQ(s.spans[0].row, 0u);
  EXPECT_EQ(s.spans[0].start, 7u);  // after the tab: 3 more
  EXPECT_EQ(s.spans[0].end, 9u);
  EXPECT_FALSE(s.spans[0].past_end);  // a wrap point breaks no line

  area.anchor = 0;
  area.cursor = 12;  // across the empty line
  s = edit_rows::visible(area, rows, 1, 3, true);
  EXPECT_EQ(s.first, 1u);
  ASSERT_EQ(s.spans.size(), 2u);
  EXPECT_TRUE(s.spans[0].past_end);
  EXPECT_EQ(s.spans[1].row, 1u);  // the empty line, its break selected
  EXPECT_TRUE(s.spans[1].past_end);
  ASSERT_TRUE(s.caret_state.caret);
  EXPECT_EQ(s.caret_state.caret->row, 2u);

  area.cursor = area.anchor = 14;
  area.marked = ui_kit::text_area::MarkedText{12, 14, {}};
  s = edit_rows::visible(area, rows, 0, 10, true);
  ASSERT_TRUE(s.caret_state.marked);
  EXPECT_EQ(s.caret_state.marked->row, 3u);
  EXPECT_EQ(s.caret_state.marked->start, 0u);
  EXPECT_EQ(s.caret_state.marked->end, 2u);

  // Not being edited: rows only. Rows of another text: one per line.
  s = edit_rows::visible(area, rows, 0, 10, false);
  EXPECT_FALSE(s.caret_state.caret);
  EXPECT_TRUE(s.spans.empty());
  s = edit_rows::visible(area, {{0, 400, true}}, 0, 10, false);
  EXPECT_EQ(s.lines.size(), 3u);
}

// ---- painted

node_views::NodeFrame note_frame(std::optional<std::string> text, std::shared_ptr<NoteRead> read = nullptr) {
  model::StoredNode n = app_core::fixture::note(1, "Plan", 0, 0, 360, 300);
  node_views::NodeFrame f;
  f.kind = n.kind;
  f.title = n.title;
  FileNodeData d;
  if (text) d.note_text = &*text;
  d.read = std::move(read);
  file_part(n, d, f);
  return f;
}

const gui::Bounds kNote{{100, 100}, {360, 300}};
const gui::Bounds kBody{{100, 132}, {360, 268}};

TEST(NotePaint, TextIsWrappedAndItsPositionKept) {
  probe::Painter p;
  auto read = std::make_shared<NoteRead>();
  std::string text = "# Plan\nfirst step\n";
  for (int i = 0; i < 20; ++i) text += "a long line of words that wraps inside the note more than once ";
  const auto& prims = p.paint(note_frame(text, read), kNote, 1);
  EXPECT_GT(probe::glyphs(prims, kBody, p.colour(p.palette.text)), 20u);
  EXPECT_GT(read->total, 3u);     // the long line took several rows
  EXPECT_EQ(read->visible, 13u);  // (300 − 50) ÷ 18
  EXPECT_EQ(read->offset, read->total - 13);
  // A note that follows its end shows "More above" on a raised band.
  EXPECT_EQ(probe::boxes(prims, {{100, 142}, {360, 18}}, p.colour(p.palette.raised)), 1u);
  EXPECT_GT(probe::glyphs(prims, {{100, 142}, {360, 18}}, p.colour(p.palette.text_faint)), 5u);
}

TEST(NotePaint, AnEmptyNoteShowsItsPlaceholderAndLowDetailItsTintAndFirstLines) {
  probe::Painter p;
  auto read = std::make_shared<NoteRead>();
  for (std::optional<std::string> text : {std::optional<std::string>(), std::optional<std::string>(" \n\t")}) {
    const auto& prims = p.paint(note_frame(text, read), kNote, 1);
    EXPECT_GT(probe::glyphs(prims, kBody, p.colour(p.palette.text_faint)), 20u);
    EXPECT_EQ(probe::glyphs(prims, kBody, p.colour(p.palette.text)), 0u);
    EXPECT_EQ(probe::boxes(prims, kBody, p.colour(p.palette.raised)), 0u);  // no hints
  }
  EXPECT_EQ(read->total, 0u);

  node_views::NodeFrame tinted = note_frame("words");
  tinted.note_look->tint = 0x3366ccffu;
  const gui::Bounds small{{100, 100}, {144, 120}};  // 360 × 300 at zoom 0.4
  const auto& prims = p.paint(tinted, small, 0.4f);
  EXPECT_GE(probe::glyphs(prims, {{100, 113}, {144, 107}}, p.colour(p.palette.text)), 5u);
  EXPECT_EQ(probe::boxes(prims, {{100, 113}, {144, 107}}, p.colour(0x3366ccffu).fade(0.16f)), 1u);
  // Far out, an empty note says nothing in its body.
  const auto& empty = p.paint(note_frame(std::nullopt), small, 0.4f);
  EXPECT_EQ(probe::glyphs(empty, {{100, 113}, {144, 107}}), 0u);
}

// A fitted canvas (zoom 0.33: reduced detail, a header too low for its
// dot and icon) still names the note and shows its first lines, not its
// end, and leaves its reading position where it was; the wheel learns how
// far the text there goes.
TEST(NotePaint, AFittedCanvasShowsTheTitleAndTheFirstLines) {
  probe::Painter p;
  auto read = std::make_shared<NoteRead>();
  std::string text = "Alpha beta gamma\n";
  for (int i = 0; i < 40; ++i) text += "\n";
  const gui::Bounds small{{100, 100}, {120, 100}};  // 360 × 300 at zoom 1/3
  const auto& prims = p.paint(note_frame(text, read), small, 1.0f / 3);
  EXPECT_GE(probe::glyphs(prims, {{100, 100}, {120, 11}}, p.colour(p.palette.text)), 4u) << "the title";
  EXPECT_GE(probe::glyphs(prims, {{100, 111}, {120, 89}}, p.colour(p.palette.text)), 10u) << "the first line";
  EXPECT_TRUE(read->at_end);
  EXPECT_EQ(read->offset, 0u);
  EXPECT_EQ(read->total, 41u);
  EXPECT_LT(read->visible, read->total);
}

TEST(NotePaint, TheEditorShowsItsRowsCaretAndStatus) {
  probe::Painter p;
  model::StoredNode n = app_core::fixture::note(1, "Plan", 0, 0, 360, 300);
  file_nodes::NoteEdit edit(file_nodes::FileEdit(files::TextFile{"one\ntwo\nthree", "r1"}));
  edit.edit.area.insert("!");  // at the start
  edit.edit.recompute();
  edit.edit.area.cursor = edit.edit.area.anchor = 8;  // after "two"
  node_views::NodeFrame f;
  f.kind = n.kind;
  FileNodeData d;
  d.note_edit = &edit;
  d.editing = true;
  file_part(n, d, f);
  ASSERT_TRUE(f.note_edit);
  EXPECT_EQ(f.note_edit->lines, (std::vector<std::string>{"!one", "two", "three"}));
  EXPECT_EQ(f.note_edit->status, "Unsaved");
  ASSERT_TRUE(f.caret);
  const auto& prims = p.paint(f, kNote, 1);
  EXPECT_GT(probe::glyphs(prims, {{100, 140}, {360, 60}}, p.colour(p.palette.text)), 8u);
  EXPECT_GT(probe::glyphs(prims, {{310, 100}, {150, 32}}, p.colour(p.palette.warning_subtle_on)), 4u);
  ASSERT_TRUE(*f.caret);
  const gui::Bounds caret = **f.caret;
  EXPECT_EQ(caret.origin.y, 100 + 40 + 20 + 2);  // the second row
  EXPECT_GT(caret.origin.x, 112 + 10);           // after three letters

  // Left with unsaved edits: the rows stay, without the caret.
  d.editing = false;
  node_views::NodeFrame left;
  left.kind = n.kind;
  file_part(n, d, left);
  ASSERT_TRUE(left.note_edit);
  EXPECT_FALSE(left.note_edit->caret_state.caret);
  EXPECT_FALSE(left.caret);
  edit.edit.stale = true;
  file_part(n, d, left);
  EXPECT_EQ(left.note_edit->status, "Changed by an agent");
}

}  // namespace
}  // namespace korvale_desktop::canvas::paint
