/*
 * Feeds escape sequences to a TerminalModel and checks the runs, selection span and cursor that
 * `snapshot` fills in. One `snap_of` takes a snapshot of a model the test keeps, for scrolling or
 * selecting in between; the other builds a model from output text alone. Both start from an empty
 * Snapshot, so the last two tests call `snapshot` directly to cover refilling a used one. `run`
 * builds the expected runs, which are compared field by field.
 */
#include "term/snapshot.h"

#include <gtest/gtest.h>

#include <string>

#include "term/terminal_model.h"

namespace term {
namespace {

using snapshot::CursorShape;
using Runs = std::vector<snapshot::Run>;
using snapshot::Snapshot;

Snapshot snap_of(TerminalModel& model) {
  Snapshot s;
  model.snapshot(s);
  return s;
}

// The model ends with this call; the snapshot owns its texts and links and so can outlive it.
Snapshot snap_of(std::string_view output, std::uint16_t cols = 20, std::uint16_t rows = 4) {
  auto model = TerminalModel::with_scrollback(cols, rows, 100);
  model.advance(output);
  return snap_of(model);
}

// Leaves background, link and attributes unset, so comparing with such a run also checks that the
// real one has none of them. The default colour is the default foreground.
snapshot::Run run(std::string text, std::uint16_t col, std::uint16_t cells, std::uint32_t fg = 0xD4D4D8) {
  snapshot::Run r;
  r.text = std::move(text);
  r.col = col;
  r.cells = cells;
  r.fg = fg;
  return r;
}

TEST(SnapshotTest, PlainTextGivesOneTrimmedRunPerLine) {
  // The three written spaces must go from both the text and the width: 5 cells, not 8.
  const Snapshot s = snap_of("hello   \r\n\r\nworld");
  EXPECT_EQ(s.columns, 20);
  EXPECT_EQ(s.lines, 4);
  ASSERT_EQ(s.rows.size(), 4u);
  EXPECT_EQ(s.rows[0], Runs{run("hello", 0, 5)});
  EXPECT_TRUE(s.rows[1].empty());
  EXPECT_EQ(s.rows[2], Runs{run("world", 0, 5)});
  EXPECT_TRUE(s.rows[3].empty());
  EXPECT_EQ(s.display_offset, 0u);
  EXPECT_FALSE(s.selection);
}

TEST(SnapshotTest, BlankRunBetweenColoursIsDropped) {
  // The blanks in columns 3 to 5 leave no run; the gap shows in the second run starting at column
  // 6.
  const Snapshot s = snap_of("\x1b[31mred\x1b[0m   \x1b[34mblue");
  EXPECT_EQ(s.rows[0], (Runs{run("red", 0, 3, 0xF87171), run("blue", 6, 4, 0x60A5FA)}));
}

TEST(SnapshotTest, BackgroundSpacesStay) {
  // Inverse swaps the colours, so even default-coloured spaces get a background, and a run with a
  // background keeps its blanks.
  const Snapshot s = snap_of("a\x1b[44m   \x1b[0m\x1b[7m  \x1b[0m");
  ASSERT_EQ(s.rows[0].size(), 3u);
  EXPECT_EQ(s.rows[0][1].text, "   ");
  EXPECT_EQ(s.rows[0][1].cells, 3);
  EXPECT_EQ(s.rows[0][1].bg, 0x60A5FAu);
  // Inverse spaces with default colours.
  EXPECT_EQ(s.rows[0][2].text, "  ");
  EXPECT_EQ(s.rows[0][2].fg, 0x0C0C0Eu);
  EXPECT_EQ(s.rows[0][2].bg, 0xD4D4D8u);
}

TEST(SnapshotTest, Colours) {
  struct Case {
    const char* name;
    std::string sgr;
    std::uint32_t fg;
    std::optional<std::uint32_t> bg;
  };
  // Indexes from 16 form a 6x6x6 cube: 196 is 16 + 36 * 5, full red, and 21 is 16 + 5, full blue.
  // From 232 on come greys in steps of 10 from 8, so 244 is 8 + 120 = 0x80. In "31;58;2;0;0;0" the
  // zeros would reset the red if they were read as attributes.
  const Case cases[] = {
      {"default", "", 0xD4D4D8, std::nullopt},
      {"red", "31", 0xF87171, std::nullopt},
      {"bright white", "97", 0xFAFAFA, std::nullopt},
      {"bright black", "90", 0x52525B, std::nullopt},
      {"background green", "42", 0xD4D4D8, 0x34D399},
      {"bright background", "105", 0xD4D4D8, 0xC4B5FD},
      {"indexed 196", "38;5;196", 0xFF0000, std::nullopt},
      {"indexed 244", "38;5;244", 0x808080, std::nullopt},
      {"indexed 16", "38;5;16", 0x000000, std::nullopt},
      {"indexed 231", "38;5;231", 0xFFFFFF, std::nullopt},
      {"indexed 232", "38;5;232", 0x080808, std::nullopt},
      {"indexed 255", "38;5;255", 0xEEEEEE, std::nullopt},
      {"indexed low", "38;5;4", 0x60A5FA, std::nullopt},
      {"indexed background", "48;5;21", 0xD4D4D8, 0x0000FF},
      {"truecolor", "38;2;1;2;3", 0x010203, std::nullopt},
      {"truecolor background", "48;2;250;128;0", 0xD4D4D8, 0xFA8000},
      {"truecolor with colons", "38:2::10:20:30", 0x0A141E, std::nullopt},
      {"truecolor with colons, no colour space", "38:2:10:20:30", 0x0A141E, std::nullopt},
      {"indexed with colons", "48:5:21", 0xD4D4D8, 0x0000FF},
      {"underline colour is not read as attributes", "31;58;2;0;0;0", 0xF87171, std::nullopt},
      {"underline colour with colons", "58:2::0:0:0;32", 0x34D399, std::nullopt},
      {"default again", "31;39", 0xD4D4D8, std::nullopt},
      {"bold keeps colour", "1;31", 0xF87171, std::nullopt},
      {"inverse red", "7;31", 0x0C0C0E, 0xF87171},
      {"inverse on background", "7;31;44", 0x60A5FA, 0xF87171},
  };
  for (const Case& c : cases) {
    // The X gives the colours a cell that shows; a blank without background would leave no run to
    // look at.
    const Snapshot s = snap_of("\x1b[" + c.sgr + "mX");
    ASSERT_EQ(s.rows[0].size(), 1u) << c.name;
    EXPECT_EQ(s.rows[0][0].fg, c.fg) << c.name;
    EXPECT_EQ(s.rows[0][0].bg, c.bg) << c.name;
  }
}

TEST(SnapshotTest, Attributes) {
  // Nine letters make six runs: c and d are both underlined, and g, h and i differ only in h being
  // hidden.
  const Snapshot s =
      snap_of("\x1b[1ma\x1b[0;3mb\x1b[0;4mc\x1b[0;4:3md\x1b[0;9me\x1b[0;2mf\x1b[22mg\x1b[0;8mh\x1b[28mi");
  const auto& r = s.rows[0];
  ASSERT_EQ(r.size(), 6u);
  EXPECT_TRUE(r[0].bold);
  EXPECT_TRUE(r[1].italic);
  EXPECT_TRUE(r[2].underline);
  EXPECT_EQ(r[2].text, "cd");  // curly underline counts as underline
  EXPECT_TRUE(r[3].strike);
  EXPECT_TRUE(r[4].dim);
  EXPECT_EQ(r[4].text, "f");
  // Hidden text shows as spaces; it is no attribute, so it joins its
  // neighbours' run.
  EXPECT_FALSE(r[5].dim);
  EXPECT_EQ(r[5].text, "g i");
  // A colour argument of 2 is no dim attribute.
  const Snapshot t = snap_of("\x1b[38;5;2mx\x1b[48;2;2;2;2my");
  EXPECT_FALSE(t.rows[0][0].dim);
  EXPECT_FALSE(t.rows[0][1].dim);
}

TEST(SnapshotTest, DimSurvivesSaveAndRestore) {
  // ESC 7 saves the dim pen with the cursor position, and ESC 8 brings both back after the reset.
  // The literals are split so that the 7 and 8 do not become part of the hex escape.
  const Snapshot s = snap_of(
      "\x1b[2m\x1b"
      "7\x1b[0ma\x1b"
      "8b");
  ASSERT_EQ(s.rows[0].size(), 1u);
  EXPECT_EQ(s.rows[0][0].text, "b");  // b overwrote a at the saved place
  EXPECT_TRUE(s.rows[0][0].dim);
}

TEST(SnapshotTest, WideCharactersHaveRunsOfTheirOwn) {
  // Both wide characters look alike and touch, yet a wide character's run takes nothing more, so
  // each stands alone.
  const Snapshot s = snap_of(
      "a\xe4\xb8\xad\xf0\x9f\x98\x80"
      "b");  // a, CJK, emoji, b
  EXPECT_EQ(s.rows[0],
            (Runs{run("a", 0, 1), run("\xe4\xb8\xad", 1, 2), run("\xf0\x9f\x98\x80", 3, 2), run("b", 5, 1)}));
}

TEST(SnapshotTest, ZeroWidthCharactersFollowTheirBase) {
  // The accent takes no cell of its own, so x is in column 1. It still starts a new run, because a
  // run holding zero-width characters is closed.
  const Snapshot s = snap_of("e\xcc\x81x");
  ASSERT_EQ(s.rows[0].size(), 2u);
  EXPECT_EQ(s.rows[0][0].text, "e\xcc\x81");
  EXPECT_EQ(s.rows[0][0].cells, 1);
  EXPECT_EQ(s.rows[0][1].col, 1);
}

TEST(SnapshotTest, WideCharacterThatDoesNotFitWraps) {
  // The 19 letters leave one free column, too narrow for the wide character. That last cell adds
  // nothing to the first row's run.
  const Snapshot s = snap_of("abcdefghijklmnopqrs\xe4\xb8\xad");
  EXPECT_EQ(s.rows[0], Runs{run("abcdefghijklmnopqrs", 0, 19)});
  EXPECT_EQ(s.rows[1], Runs{run("\xe4\xb8\xad", 0, 2)});
}

TEST(SnapshotTest, HyperlinksOnRuns) {
  const Snapshot s = snap_of("a\x1b]8;;https://example.com/x\x1b\\link\x1b]8;;\x1b\\b");
  ASSERT_EQ(s.rows[0].size(), 3u);
  EXPECT_FALSE(s.rows[0][0].link);
  EXPECT_EQ(s.rows[0][1].text, "link");
  EXPECT_EQ(s.rows[0][1].link, "https://example.com/x");
  EXPECT_FALSE(s.rows[0][2].link);
}

TEST(SnapshotTest, ManyDistinctLinksStayCorrect) {
  auto model = TerminalModel::with_scrollback(40, 4, 0);
  // More links than a 16-bit link id can number. The carriage return makes each x overwrite the
  // one before, so just the last link is still on screen.
  for (int i = 0; i < 70000; ++i) model.advance("\x1b]8;;https://e.com/" + std::to_string(i) + "\x07x\r");
  model.advance("\x1b]8;;\x07");
  const Snapshot s = snap_of(model);
  ASSERT_EQ(s.rows[0].size(), 1u);
  EXPECT_EQ(s.rows[0][0].link, "https://e.com/69999");
}

TEST(SnapshotTest, Cursor) {
  Snapshot s = snap_of("ab");
  ASSERT_TRUE(s.cursor);
  EXPECT_EQ(*s.cursor, (snapshot::SnapshotCursor{0, 2, CursorShape::block}));

  s = snap_of("ab\x1b[?25l");
  EXPECT_FALSE(s.cursor);

  s = snap_of("\x1b[6 q\r\n x");
  EXPECT_EQ(*s.cursor, (snapshot::SnapshotCursor{1, 2, CursorShape::beam}));
  s = snap_of("\x1b[4 q");
  EXPECT_EQ(s.cursor->shape, CursorShape::underline);
  s = snap_of("\x1b[6 q\x1b[2 q");
  EXPECT_EQ(s.cursor->shape, CursorShape::block);

  // On the right half of a wide character the cursor shows on its left half.
  s = snap_of("a\xe4\xb8\xad\x1b[D");
  // The cursor stood in column 3 and moved back to 2, the right half, so 1 is reported.
  EXPECT_EQ(s.cursor->col, 1);
}

TEST(SnapshotTest, CursorOutOfViewWhenScrolledBack) {
  auto model = TerminalModel::with_scrollback(10, 3, 100);
  for (int i = 0; i < 10; ++i) model.advance("line\r\n");
  model.advance("\x1b[1;3H");  // two rows above the bottom
  model.scroll(2);
  Snapshot s = snap_of(model);
  ASSERT_TRUE(s.cursor);
  // Screen row 0 plus 2 lines scrolled back is row 2, the last one shown; one more line puts it
  // out of view.
  EXPECT_EQ(s.cursor->row, 2);
  EXPECT_EQ(s.cursor->col, 2);
  model.scroll(1);
  s = snap_of(model);
  EXPECT_FALSE(s.cursor);
  EXPECT_EQ(s.display_offset, 3u);
}

TEST(SnapshotTest, SelectionSpanClipsToTheViewport) {
  auto model = TerminalModel::with_scrollback(10, 3, 100);
  for (int i = 0; i < 10; ++i) model.advance("line" + std::to_string(i) + "\r\n");
  // Begins in the scrollback, above the viewport.
  model.start_selection(SelectionKind::simple, Point{-4, 2}, Side::left);
  model.extend_selection(Point{1, 3}, Side::right);
  Snapshot s = snap_of(model);
  ASSERT_TRUE(s.selection);
  // The start is cut to row 0 and to column 0, not column 2, since the selection covers that row
  // from its beginning.
  EXPECT_EQ(*s.selection, (snapshot::SelectionSpan{0, 0, 1, 3}));

  // Runs below the viewport when scrolled back.
  model.scroll(5);
  s = snap_of(model);
  ASSERT_TRUE(s.selection);
  EXPECT_EQ(*s.selection, (snapshot::SelectionSpan{1, 2, 2, 9}));

  // Entirely below the viewport.
  model.scroll(5);
  model.start_selection(SelectionKind::simple, Point{1, 0}, Side::left);
  model.extend_selection(Point{1, 3}, Side::right);
  EXPECT_FALSE(snap_of(model).selection);
}

TEST(SnapshotTest, LongRunsAndOddBlanks) {
  // Forty characters are more than a fresh string usually has room for, so the text must grow
  // while the run is being copied.
  const std::string long_text(40, 'x');
  const Snapshot s =
      snap_of("\x1b[31m" + long_text + "\x1b[0m \xe3\x80\x80 \x1b[31mab \xc2\xa0\x1b[8mhid\x1b[28m!", 60, 2);
  ASSERT_EQ(s.rows[0].size(), 2u);
  EXPECT_EQ(s.rows[0][0], run(long_text, 0, 40, 0xF87171));
  // The blanks between runs of another look go (the ideographic space is
  // two cells wide); blanks and hidden characters inside a run stay.
  EXPECT_EQ(s.rows[0][1], run("ab \xc2\xa0   !", 44, 8, 0xF87171));
}

TEST(SnapshotTest, RefilledSnapshotsMatchFreshOnes) {
  // Runs, their texts and links are reused from one snapshot to the next;
  // what they held before must not show through.
  auto model = TerminalModel::with_scrollback(30, 4, 10);
  Snapshot reused;
  const std::string outputs[] = {
      "\x1b[1;38;5;200mbold words\x1b[0m \x1b]8;;http://a/\x1b\\link\x1b]8;;\x1b\\ \x1b[44m  \x1b[0m" +
          std::string(25, 'y') + "\r\n",
      "\x1b[2J\x1b[H\x1b[7mx\x1b[0m \xe4\xb8\xad\x1b[4m_\x1b[0m e\xcc\x81 \xe3\x80\x80z\r\n",
      "\x1b[38;2;1;2;3m" + std::string(70, 'q') + "\x1b[0m\r\n\x1b[9mstrike\x1b[0m",
      "\x1b[2J",
  };
  // Each output leaves other runs in the rows than the one before: links, backgrounds, wide
  // characters, wrapped text and at last nothing. Both snapshots show the same state, so a
  // difference can come only from what `reused` held.
  for (const std::string& out : outputs) {
    model.advance(out);
    model.snapshot(reused);
    Snapshot fresh;
    model.snapshot(fresh);
    EXPECT_EQ(reused.rows, fresh.rows) << out;
  }
}

TEST(SnapshotTest, ReusesRowLists) {
  auto model = TerminalModel::with_scrollback(10, 3, 0);
  model.advance("a\r\nb\r\nc");
  Snapshot s;
  model.snapshot(s);
  // Clearing must empty the row lists of the used snapshot but keep all three; only the resize to
  // two rows drops one.
  model.advance("\x1b[2J");
  model.snapshot(s);
  ASSERT_EQ(s.rows.size(), 3u);
  for (const auto& r : s.rows) EXPECT_TRUE(r.empty());
  model.resize(10, 2);
  model.snapshot(s);
  EXPECT_EQ(s.rows.size(), 2u);
}

}  // namespace
}  // namespace term
