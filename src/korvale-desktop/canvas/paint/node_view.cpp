/*
 * Paints the body and focus outline of terminal nodes and picks the painter for each kind of node.
 * Inside the body's clip a snapshot is laid down in order: cell backgrounds, selection, text,
 * cursor; the history notice and the status line go on top afterwards. Grid turns rows and columns
 * into window positions for all of these layers, so they line up at any zoom. The level of detail
 * decides how much appears: nothing in the body at 0, bars in place of text at 1, glyphs and
 * notices from 2 up.
 */
#include "korvale-desktop/canvas/paint/node_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/paint/file_tree_view.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "korvale-desktop/canvas/paint/note_view.h"
#include "korvale-desktop/canvas/paint/portal_view.h"
#include "platform/gui/app.h"
#include "platform/gui/scene.h"
#include "platform/gui/text_system.h"
#include "platform/gui/window.h"
#include "platform/text/utf8.h"
#include "term/char_width.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::node_views {

namespace {

namespace grid = app_core::terminal_grid;
constexpr uint32_t kCursorColor = 0xD4D4D8;

// Takes 0xRRGGBB without an alpha byte, unlike the palette's colours; alpha comes separately and
// may be below 1.
gui::Hsla opaque(uint32_t rgb, float alpha = 1) { return gui::rgb(rgb).with_alpha(alpha); }

gui::QuadPrim fill(gui::Bounds b, gui::Hsla c, gui::Corners r = {}) {
  gui::QuadPrim q;
  q.bounds = b;
  q.background = gui::Background::solid(c);
  q.radii = r;
  return q;
}

gui::QuadPrim outline(gui::Bounds b, float width, gui::Hsla c, gui::Corners r = {}) {
  gui::QuadPrim q;
  q.bounds = b;
  q.border = gui::Edges::all(width);
  q.border_color = c;
  q.radii = r;
  return q;
}

// Lengths are scaled by the zoom `z` after the column or row is multiplied out, and `c` is the
// cell width before zoom. The body's origin is added last, as it is already in window units.
struct Grid {
  gui::Bounds body;
  float z;
  float c;
  float left(size_t col) const { return (static_cast<float>(col) * c + grid::kCellInset) * z + body.origin.x; }
  float top(size_t row) const {
    // Rows past 65535 share that row's top, which keeps the coordinate bounded.
    return (static_cast<float>(std::min<size_t>(row, 65535)) * grid::kRowHeight + grid::kCellInset) * z + body.origin.y;
  }
  gui::Bounds cells(size_t row, size_t col, size_t count) const {
    return {{left(col), top(row)}, {static_cast<float>(count) * c * z, grid::kRowHeight * z}};
  }
};

// Both ends are included. In 80 columns, a selection from row 2, column 5 to row 4, column 3
// covers 5–79, then 0–79, then 0–3.
void paint_selection(const term::snapshot::Snapshot& s, const Grid& g, gui::Hsla color, gui::Window& w) {
  if (!s.selection || s.selection->start_row > s.selection->end_row) return;
  const auto& sel = *s.selection;
  // With no columns, subtracting 1 would wrap round to a huge number.
  const size_t last_col = s.columns == 0 ? 0 : s.columns - 1;
  for (size_t row = sel.start_row; row <= sel.end_row; ++row) {
    const size_t from = row == sel.start_row ? sel.start_col : 0;
    const size_t to = row == sel.end_row ? sel.end_col : last_col;
    // An end before the start on the same row would make the unsigned count below wrap.
    if (to < from) continue;
    w.paint_quad(fill(g.cells(row, from, to - from + 1), color));
  }
}

// Cell backgrounds go below the selection, so a selection over coloured
// cells still shows.
void paint_backgrounds(const term::snapshot::Snapshot& s, const Grid& g, gui::Window& w) {
  for (size_t r = 0; r < s.rows.size(); ++r) {
    for (const term::snapshot::Run& run : s.rows[r]) {
      if (run.bg) w.paint_quad(fill(g.cells(r, run.col, run.cells), opaque(*run.bg)));
    }
  }
}

// A row's text in the terminal font, on that font's baseline: a line that
// holds a fallback font's glyph would otherwise sit higher or lower than
// its neighbours. `size` is the glyph size, `row_size` the row's.
struct RowText {
  // Holds references to the window and the text system, so it must not outlive the painting call
  // that made it.
  gui::Window& w;
  gui::TextSystem& ts;
  gui::FontId font;
  float row_size;
  float line_h;

  std::shared_ptr<const gui::ShapedLine> shape(std::string_view text, float size) const {
    const gui::FontRun run{text.size(), font};
    return ts.shape_line(text, size, std::span<const gui::FontRun>(&run, 1));
  }
  float baseline(float ascent, float descent) const { return std::round((line_h - (ascent + descent)) / 2 + ascent); }
  void paint(const gui::ShapedLine& line, const gui::TextRun& look, gui::Point at) const {
    const gui::FontMetrics own = ts.metrics(font, row_size);
    // Moves the line by the difference of the two baselines. If a fallback glyph raises the ascent
    // to 14, its baseline would be at 15 against the font's 14, so the line goes up by 1.
    const float dy = baseline(own.ascent, own.descent) - baseline(line.ascent, line.descent);
    w.paint_line(line, {at.x, at.y + dy}, line_h, look.color, 0, SIZE_MAX, look.underline);
  }
};

bool plain_ascii(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Paints the run's characters each at its own column, a character with
// the marks that join it (or a stretch of ASCII) as one piece; a piece
// drawn wider than its cells (a fallback font's symbol) is drawn smaller
// until it fits them.
void paint_by_cells(const term::snapshot::Run& run, const gui::TextRun& look, const Grid& g, float top,
                    const RowText& row) {
  // `column` runs ahead over the text, while the piece variables hold where the pending piece
  // began and how many cells it has gathered.
  size_t column = run.col;
  size_t piece_start = 0;
  size_t piece_column = column;
  int piece_cells = 0;
  bool piece_ascii = false;
  auto paint_piece = [&](size_t end) {
    // Marks at the very start of a run have no character to join and no cells, so they make no
    // piece.
    if (end <= piece_start || piece_cells <= 0) return;
    const std::string_view piece = std::string_view(run.text).substr(piece_start, end - piece_start);
    auto line = row.shape(piece, row.row_size);
    const float room = static_cast<float>(piece_cells) * g.c * g.z;
    // Half a pixel of excess is let pass. A piece 20 wide in a room of 16 is shaped again at 0.8
    // of the size.
    if (!plain_ascii(piece) && line->width > room + 0.5f) line = row.shape(piece, row.row_size * room / line->width);
    row.paint(*line, look, {g.left(piece_column), top});
  };
  for (size_t at = 0; at < run.text.size();) {
    const text::Decoded d = text::decode(run.text, at);
    // An invalid byte sequence takes one cell, so what follows it keeps its column.
    const int width = d.code_point == text::kInvalid ? 1 : term::cell_width(d.code_point);
    const bool ascii = d.code_point < 0x80;
    // ASCII keeps to the terminal font's cells: a stretch of it is one piece.
    if (width > 0 && !(ascii && piece_ascii)) {
      // The pending piece is painted before the variables move on, since it reads them. "ab漢c"
      // from column 4 gives "ab" at 4, "漢" at 6 and "c" at 8.
      paint_piece(at);
      piece_start = at;
      piece_column = column;
      piece_cells = 0;
    }
    // A character of no width moves only the byte position, which leaves it in the piece of the
    // character before it.
    if (width > 0) {
      piece_cells += width;
      column += static_cast<size_t>(width);
      piece_ascii = ascii;
    }
    at += d.length;
  }
  // No further character comes to push out the last piece.
  paint_piece(run.text.size());
}

void paint_runs(const term::snapshot::Snapshot& s, const Grid& g, uint8_t lod, gui::Window& w) {
  const float size = grid::kFontSize * g.z;
  const float line_h = grid::kRowHeight * g.z;
  const char* family = paint::mono_family();
  gui::TextSystem& ts = w.app().text_system();
  for (size_t r = 0; r < s.rows.size(); ++r) {
    const float top = g.top(r);
    for (const term::snapshot::Run& run : s.rows[r]) {
      const gui::Bounds cells = g.cells(r, run.col, run.cells);
      if (run.text.empty()) continue;
      if (lod >= 2) {
        const gui::Hsla color = opaque(run.fg, run.dim ? 0.6f : 1.0f);
        const gui::TextRun text_run{run.text.size(), {family, static_cast<uint16_t>(run.bold ? 700 : 400), run.italic},
                                    color, run.underline || run.link.has_value()};
        const RowText row{w, ts, ts.resolve(text_run.font), size, line_h};
        auto line = row.shape(run.text, size);
        // Kept for the strike line, which runs as far as the text was drawn: the shaped width, or
        // the cells' width when characters were placed one by one.
        float width = line->width;
        // A glyph whose advance is not its cells' would push the rest of
        // the row off the grid: then each character goes to its column.
        if (!plain_ascii(run.text) && std::abs(line->width - cells.size.width) > 0.5f) {
          paint_by_cells(run, text_run, g, top, row);
          width = cells.size.width;
        } else {
          row.paint(*line, text_run, {cells.origin.x, top});
        }
        if (run.strike) {
          w.paint_quad(fill({{cells.origin.x, std::round(top + line_h / 2)}, {width, 1}}, color));
        }
      } else {
        // Too small to read, so a run becomes a faint bar without any shaping: in a row 20 high it
        // spans 6 to 14.
        w.paint_quad(fill({{cells.origin.x, top + 0.3f * line_h}, {cells.size.width, 0.4f * line_h}},
                          opaque(run.fg, 0.35f)));
      }
    }
  }
}

void paint_cursor(const term::snapshot::Snapshot& s, const Grid& g, bool focused, gui::Window& w) {
  if (!s.cursor) return;
  const gui::Bounds cell = g.cells(s.cursor->row, s.cursor->col, 1);
  // Without focus the cursor is a faint hollow box, whatever shape the program asked for.
  if (!focused) {
    w.paint_quad(outline(cell, 1, opaque(kCursorColor, 0.5f)));
    return;
  }
  // The bar's thickness follows the zoom but stays at least 1: at zoom 0.5 it would be 0.75.
  const float t = std::max(1.5f * g.z, 1.0f);
  const gui::Hsla color = opaque(kCursorColor, 0.85f);
  using Shape = term::snapshot::CursorShape;
  switch (s.cursor->shape) {
    case Shape::block:
      w.paint_quad(fill(cell, color));
      break;
    case Shape::hollow_block:
      w.paint_quad(outline(cell, 1, color));
      break;
    case Shape::underline:
      w.paint_quad(fill({{cell.origin.x, cell.bottom() - t}, {cell.size.width, t}}, color));
      break;
    case Shape::beam:
      w.paint_quad(fill({cell.origin, {t, cell.size.height}}, color));
      break;
  }
}

// The size stops shrinking at 9, which 12 × zoom reaches at zoom 0.75; offsets around the text go
// on shrinking.
paint::TextLook small_sans(float z, gui::Hsla color) {
  return {paint::sans_family(), color, std::max(12 * z, 9.0f), 400, 1.4f};
}

}  // namespace

// The header grows with the zoom, the card's edge doesn't. A node lower than its header gets a
// body of height 0, not a negative one.
gui::Bounds body_rect(const gui::Bounds& b, float z) {
  const float header = grid::kHeaderHeight * z;
  return {{b.origin.x + grid::kCardEdge, b.origin.y + header},
          {b.size.width - 2 * grid::kCardEdge, std::max(b.size.height - header - grid::kCardEdge, 0.0f)}};
}

void TerminalView::paint_body(const NodePaint& p, gui::Window& w) const {
  const float z = p.zoom;
  const gui::Bounds body = body_rect(p.bounds, z);
  if (!p.node_frame.term) return;
  const TermFrame& t = *p.node_frame.term;
  if (t.snapshot) {
    if (p.lod == 0) return;
    const Grid g{body, z, p.cell_width};
    w.with_content_mask(gui::ContentMask{body, {}}, [&] {
      paint_backgrounds(*t.snapshot, g, w);
      paint_selection(*t.snapshot, g, ui_kit::color(p.palette.accent).fade(0.35f), w);
      paint_runs(*t.snapshot, g, p.lod, w);
      paint_cursor(*t.snapshot, g, t.focused, w);
    });
  }
  if (p.lod < 2) return;
  // Shown only while scrolled back, where the missing output would be looked for.
  if (t.history_lost && t.snapshot && t.snapshot->display_offset > 0) {
    const gui::Bounds band{body.origin, {body.size.width, 24 * z}};
    // The terminal colour goes first to cover the output beneath; the warning tint alone is too
    // faint for that.
    w.paint_quad(fill(band, ui_kit::color(p.palette.terminal)));
    w.paint_quad(fill(band, ui_kit::color(p.palette.warning_fill).fade(0.16f)));
    paint::paint_text("History lost · output before the last 4 MiB was not kept",
                      small_sans(z, ui_kit::color(p.palette.warning_subtle_on)), w, body.origin.x + 12 * z,
                      body.origin.y + 5 * z, body.size.width - 24 * z);
  }
  if (t.status) {
    const paint::TextLook look = small_sans(z, ui_kit::color(p.palette.text_muted));
    // Over a snapshot the status keeps to one place near the bottom; without one it has the whole
    // body.
    if (t.snapshot) {
      paint::paint_text(*t.status, look, w, body.origin.x + 12 * z, body.bottom() - 26 * z, body.size.width - 24 * z);
    } else {
      // As many lines as the body holds: a failure's advice (a host key's
      // fingerprint, the step to take) is read whole, not cut after a few.
      const float line = paint::nearest(look.line_height * look.size);
      const float room = body.size.height - 20 * z;
      // At least one line, and no division when the line height is 0. A room of 100 with lines of
      // 17 gives 5.
      const unsigned lines = line > 0 && room > line ? static_cast<unsigned>(room / line) : 1;
      paint::paint_wrapped(*t.status, lines, look, w, body.origin.x + 12 * z, body.origin.y + 10 * z,
                           body.size.width - 24 * z);
    }
  }
}

// Drawn round the whole node, header included, with corners that never go below a radius of 2.
void TerminalView::paint_overlay(const NodePaint& p, gui::Window& w) const {
  if (!p.node_frame.term || !p.node_frame.term->focused) return;
  w.paint_quad(outline(p.bounds, 1, ui_kit::color(p.palette.accent).fade(0.7f),
                       gui::Corners::all(std::max(ui_tokens::radii().frame * p.zoom, 2.0f))));
}

// Each painter is made once, on the first call, and shared by all nodes of its kinds, so the
// reference stays valid and a painter can't keep anything about a single node.
const NodeView& view_for(model::NodeKind kind) {
  static const TerminalView terminal;
  static const ShapeView shape;
  static const TextView text;
  static const NoteView note;
  static const FileTreeView tree;
  static const ProjectFileView file;
  static const PortalView portal;
  switch (kind) {
    case model::NodeKind::Terminal:
      return terminal;
    case model::NodeKind::MarkdownNote:
      return note;
    case model::NodeKind::FileTree:
      return tree;
    case model::NodeKind::ProjectFile:
      return file;
    case model::NodeKind::Rectangle:
    case model::NodeKind::Stroke:
      return shape;
    case model::NodeKind::Label:
    case model::NodeKind::TextBlock:
      return text;
    case model::NodeKind::Portal:
      return portal;
  }
  // A kind without a case above is painted as a shape.
  return shape;
}

}  // namespace korvale_desktop::canvas::node_views
