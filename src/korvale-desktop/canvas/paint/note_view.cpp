/*
 * Paints a note's body and works out which rows of its text are on screen. For reading, text is
 * split into lines, the lines are wrapped, and their row counts feed a plan that turns the stored
 * position into an offset, a first line and hints. Lines, wrapped lines and row counts share one
 * index, so no step may drop an entry. The position sits in a NoteRead cell: a pending top line
 * goes into its offset before planning, and painting writes back the clamped result for the wheel.
 * At full detail, a frame with edit data gets the editor instead.
 */
#include "korvale-desktop/canvas/paint/note_view.h"

#include <algorithm>
#include <cmath>

#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "platform/gui/window.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::note_view {

// The result holds views into `text`, which must outlive it.
std::vector<ReadLine> read_lines(std::string_view text) {
  std::vector<ReadLine> out;
  for (std::string_view line : node_views::text_lines(text)) {
    if (!line.starts_with('#')) {
      out.push_back({line, false});
      continue;
    }
    // A line of nothing but "#" makes the search return npos; the min turns that into the line's
    // size, so an empty heading remains. The blanks below are cut the same way.
    line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    out.push_back({line, true});
  }
  return out;
}

std::vector<gui::WrappedLine> wrap_lines(const std::vector<ReadLine>& lines, const node_views::NoteLook& look,
                                         float size, float width, float row, gui::TextSystem& ts) {
  const std::string family = look.mono ? paint::mono_family() : paint::sans_family();
  std::vector<gui::WrappedLine> wrapped;
  wrapped.reserve(lines.size());
  for (const ReadLine& line : lines) {
    const uint16_t weight = line.heading ? 600 : 400;
    const gui::FontRun run{line.text.size(), ts.resolve({family, weight, false})};
    wrapped.push_back(ts.wrap_line(line.text, size, std::span<const gui::FontRun>(&run, 1), width, row));
  }
  return wrapped;
}

size_t rows_at_full_size(std::string_view text, const node_views::NoteLook& look, float node_width,
                         gui::TextSystem& ts) {
  // The 8 px floor, the 24 units of side margin and the row height must match what paint_reading
  // uses at zoom 1, or the count differs from what is drawn.
  const float size = std::max(node_views::note_font_size(look.text_size), 8.0f);
  size_t rows = 0;
  for (const gui::WrappedLine& wl :
       wrap_lines(read_lines(text), look, size, node_width - 24, node_views::note_row_height(look, 1), ts)) {
    // An entry without a shaped line still takes one row, as in paint_reading.
    rows += wl.line ? wl.row_count() : 1;
  }
  return rows;
}

ReadPlan plan(const std::vector<size_t>& rows, size_t visible, const node_views::NoteRead* read) {
  ReadPlan p;
  for (size_t r : rows) p.total += r;
  // The largest useful offset, with the last row at the bottom. The sizes are unsigned, so a text
  // shorter than the note needs the test to avoid wrapping round.
  const size_t most = p.total > visible ? p.total - visible : 0;
  if (read == nullptr || read->at_end) {
    p.offset = most;
  } else {
    p.offset = std::min(read->offset, most);
    p.more_below = most > read->offset;
  }
  size_t running = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    running += rows[i];
    if (running > p.offset) {
      p.first = i;
      break;
    }
  }
  // A hint covers a whole row, so with a single visible row it would hide all the text.
  p.more_above = visible >= 2 && p.offset > 0;
  p.more_below = visible >= 2 && p.more_below;
  return p;
}

void place_at_line(node_views::NoteRead& read, const std::vector<size_t>& rows, size_t visible) {
  const size_t line = read.top_line.value_or(0);
  // Consumed here, so the next paint does not undo a later scroll.
  read.top_line.reset();
  size_t total = 0, before = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i < line) before += rows[i];
    total += rows[i];
  }
  const size_t most = total > visible ? total - visible : 0;
  read.offset = std::min(before, most);
  read.at_end = read.offset >= most;
  read.remainder = 0;
}

}  // namespace korvale_desktop::canvas::note_view

namespace korvale_desktop::canvas::node_views {

namespace {

using paint::quad;

std::optional<gui::Bounds> caret_of(const CaretState& state, const RowDescription& row, gui::Window& window) {
  std::shared_ptr<const gui::ShapedLine> line;
  // The row is shaped on the first request and at most once; `line` keeps it alive while
  // caret_quads uses the reference.
  const CaretQuads q = caret_quads(state, row, [&]() -> const gui::ShapedLine& {
    if (!line) line = paint::mono_line(row.text, window, row.font_size);
    return *line;
  });
  return q.caret;
}

void paint_editor(const NodePaint& p, const NoteEditFrame& e, gui::Window& w) {
  const gui::Bounds& b = p.bounds;
  const float x = b.origin.x, y = b.origin.y, width = b.size.width, h = b.size.height, z = p.zoom;
  const auto& look = p.node_frame.note_look;
  // A font size of 12.5 gives a factor of 1: 12 px text on 20 px rows at zoom 1.
  const float k = look ? note_font_size(look->text_size) / 12.5f : 1;
  const ui_tokens::Color text_color = look && look->text_color ? *look->text_color : p.palette.text;
  const float s = 12 * z * k, pitch = 20 * z * k, g = paint::nearest(1.4f * s);
  const float left = x + 12 * z, right = x + width - 10 * z;
  for (size_t i = 0; i < e.lines.size(); ++i) {
    const float t = y + 40 * z + static_cast<float>(i) * pitch;
    // Rows are drawn whole or not at all. A note 300 high at zoom 1 fits 12: the twelfth ends at
    // 280, a thirteenth would end at 300, past the limit of 296.
    if (t + pitch > y + h - 4 * z) break;
    const RowDescription row{e.lines[i], i, left, t, pitch, s, right, z};
    // The selection goes under the glyphs and the caret over them, so this order matters.
    paint_selection(e.spans, row, p.palette.accent, w);
    paint::paint_mono(e.lines[i], ui_kit::color(text_color), w, left, t + (pitch - g) / 2, width - 22 * z, s);
    paint_caret(e.caret_state, row, p.palette.text, p.palette.accent, w);
    if (p.node_frame.caret && e.caret_state.caret && e.caret_state.caret->row == i) {
      *p.node_frame.caret = caret_of(e.caret_state, row, w);
    }
  }
  if (e.status) {
    const float q = paint::nearest(1.4f * 11.5f * z);
    paint::paint_text(*e.status,
                      {paint::sans_family(), ui_kit::color(p.palette.warning_subtle_on), 11.5f * z, 400, 1.4f}, w,
                      x + width - 150 * z, y + (32 * z - q) / 2, 140 * z);
  }
}

void paint_hint(std::string_view hint, const NodePaint& p, float top, float row, float left, float width, float size,
                gui::Window& w) {
  const gui::Bounds& b = p.bounds;
  // Drawn over a text row, and one pixel narrower on each side to leave the card's edge visible.
  w.paint_quad(quad({{b.origin.x + 1, top}, {b.size.width - 2, row}}, ui_kit::color(p.palette.raised)));
  paint::paint_text(hint, {paint::sans_family(), ui_kit::color(p.palette.text_faint), size, 400, 1.4f}, w, left, top,
                    width);
}

// The note's text for reading. `far` (reduced detail): at the smallest
// size that reads and with no hints; its first lines only until the wheel
// moves it.
void paint_reading(const NodePaint& p, gui::Window& w, bool far) {
  const gui::Bounds& b = p.bounds;
  const float x = b.origin.x, y = b.origin.y, width = b.size.width, h = b.size.height, z = p.zoom;
  const auto& look = p.node_frame.note_look;
  const NoteLook plain;
  const NoteLook& l = look ? *look : plain;
  const float f = std::max(note_font_size(l.text_size) * z, 8.0f);
  const float r = note_row_height(l, z);
  const gui::Hsla color = ui_kit::color(l.text_color.value_or(p.palette.text));
  const float left = x + 12 * z, top = y + 42 * z, text_w = width - 24 * z;
  // The 50 units are 42 above the text and 8 below. The clamp comes before the cast, because a
  // negative float has no valid size_t value.
  const auto visible = static_cast<size_t>(std::max(0.0f, std::floor((h - 50 * z) / r)));

  const std::optional<std::string>& text = p.node_frame.text;
  // A blank note returns before its NoteRead is touched.
  if (!text || text->find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
    if (far) return;
    // Wrapped, so a narrow note still shows the whole hint.
    paint::paint_wrapped("Empty. Click to write in it; agents use `korvale note write`.",
                         static_cast<unsigned>(std::max<size_t>(visible, 1)),
                         {paint::sans_family(), ui_kit::color(p.palette.text_faint), f, 400, 1.4f}, w, left, top,
                         text_w);
    return;
  }
  if (visible == 0 || text_w <= 4) return;

  const std::vector<note_view::ReadLine> lines = note_view::read_lines(*text);
  const std::vector<gui::WrappedLine> wrapped = note_view::wrap_lines(lines, l, f, text_w, r, w.app().text_system());
  std::vector<size_t> rows;
  rows.reserve(lines.size());
  for (const gui::WrappedLine& wl : wrapped) rows.push_back(wl.line ? wl.row_count() : 1);
  // Far out, a note that follows its end shows its first lines instead,
  // until the wheel moves it; either way the wheel learns what it can
  // scroll.
  NoteRead* shared = p.node_frame.note_read.get();
  const bool first_lines_only = far && (shared == nullptr || shared->at_end);
  NoteRead first_lines;
  // Without this, plan would treat the local position as following the end.
  first_lines.at_end = false;
  NoteRead* read = first_lines_only ? &first_lines : shared;
  // Must precede plan, which reads the offset and at_end set here. While the local position is in
  // use, a top line pending in the shared one waits for a later paint.
  if (read != nullptr && read->top_line) note_view::place_at_line(*read, rows, visible);
  const note_view::ReadPlan plan = note_view::plan(rows, visible, read);
  if (shared != nullptr) {
    // Storing the local plan would overwrite the note's own position. Otherwise the clamped offset
    // is kept: 9 becomes 6 once the text has shrunk to 10 rows with 4 visible.
    if (!first_lines_only) {
      shared->offset = plan.offset;
      shared->first = plan.first;
    }
    shared->seen_top = plan.first;
    shared->total = plan.total;
    shared->visible = visible;
  }
  const gui::Bounds clip{{x, top}, {width, static_cast<float>(visible) * r}};
  w.with_content_mask(gui::ContentMask{clip, {}}, [&] {
    size_t c = 0;
    for (size_t i = 0; i < lines.size() && c < plan.offset + visible; ++i) {
      const gui::WrappedLine& wl = wrapped[i];
      // `c` counts the rows before line i; lines wholly above the offset are skipped.
      if (c + rows[i] > plan.offset && wl.line) {
        // Subtracted as floats, since a line begun above the view has c below the offset. With c =
        // 0, offset 2 and 18 px rows it starts 36 px above `top`, and its third row lands on
        // `top`.
        const float line_top = top + (static_cast<float>(c) - static_cast<float>(plan.offset)) * r;
        for (size_t row = 0; row < wl.row_count(); ++row) {
          const float row_top = line_top + static_cast<float>(row) * r;
          if (row_top + r < top || row_top > top + static_cast<float>(visible) * r) continue;
          // Positions in the shaped line run on across its wraps, so each row is shifted back by
          // the x of its first character to begin at the left margin.
          const float row_x = left - wl.line->x_for_index(wl.row_start(row));
          w.paint_line(*wl.line, {row_x, row_top}, r, color, wl.row_start(row), wl.row_end(row));
        }
      }
      c += rows[i];
    }
  });
  if (far) return;
  // Hints come after the text because they cover its first and last visible rows.
  if (plan.more_above) paint_hint("More above: scroll up", p, top, r, left, text_w, f, w);
  if (plan.more_below) {
    paint_hint("More below: scroll, or make the note taller", p, top + static_cast<float>(visible - 1) * r, r, left,
               text_w, f, w);
  }
}

}  // namespace

std::optional<gui::Bounds> caret_box(const CaretState& state, const RowDescription& row, gui::Window& window) {
  return caret_of(state, row, window);
}

void NoteView::paint_body(const NodePaint& p, gui::Window& w) const {
  const gui::Bounds& b = p.bounds;
  const float z = p.zoom;
  if (p.node_frame.note_look && p.node_frame.note_look->tint) {
    const float r = std::max(ui_tokens::radii().frame * z, 2.0f);
    gui::Corners corners;
    corners.bottom_left = r;
    corners.bottom_right = r;
    // The tint starts below the 32-unit header, and its height is clamped for a note shorter than
    // that.
    w.paint_quad(quad({{b.origin.x, b.origin.y + 32 * z}, {b.size.width, std::max(b.size.height - 32 * z, 0.0f)}},
                      ui_kit::color(*p.node_frame.note_look->tint).fade(0.16f), corners));
  }
  // Reduced detail (a fitted canvas): the note's first lines still read.
  if (p.lod < 2) {
    // Edit data is not consulted here: at reduced detail a note being edited shows its reading
    // text.
    if (p.lod == 1) paint_reading(p, w, true);
    return;
  }
  if (p.node_frame.note_edit) {
    paint_editor(p, *p.node_frame.note_edit, w);
  } else {
    paint_reading(p, w, false);
  }
}

}  // namespace korvale_desktop::canvas::node_views
