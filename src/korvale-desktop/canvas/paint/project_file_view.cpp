/*
 * Draws the inside of a node that shows a project file, either as lines of text with tabs and
 * change colours or as a picture. The body painter chooses by the kind of content and then by
 * level of detail: from level 2 up text is drawn in full, below that as simplified far lines.
 * Pictures are drawn at any level, but their label and message wait for level 2. Tree content gets
 * nothing from either entry point. Nothing is kept between calls; the one result besides the
 * drawing is the caret's box, written through a pointer in the node's frame.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/paint/file_tree_view.h"
#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "korvale-desktop/canvas/paint/note_view.h"
#include "platform/gui/window.h"
#include "ui_kit/color.h"

namespace korvale_desktop::canvas::node_views {

namespace {

using paint::quad;

// The 1.4 is the factor the callers multiply by the font size to centre a label in its row, so the
// two must change together.
paint::TextLook sans(float size, float weight, ui_tokens::Color color) {
  return {paint::sans_family(), ui_kit::color(color), size, weight, 1.4f};
}

// Plain lines leave the switch and take the normal text colour, as would a value outside the enum.
ui_tokens::Color line_color(LineKind kind, const ui_tokens::Palette& pal) {
  switch (kind) {
    case LineKind::Added:
      return pal.success_subtle_on;
    case LineKind::Removed:
      return pal.danger_subtle_on;
    case LineKind::Hunk:
      return pal.accent;
    case LineKind::Header:
      return pal.text_faint;
    case LineKind::Plain:
      break;
  }
  return pal.text;
}

void paint_text_content(const NodePaint& p, const TextContent& t, gui::Window& w) {
  const float x = p.bounds.origin.x, y = p.bounds.origin.y, width = p.bounds.size.width, h = p.bounds.size.height;
  const float z = p.zoom;
  const auto& pal = p.palette;
  // Centres a line of text in the 26-unit tab row that starts 32 units down. At zoom 1 the line is
  // about 16 high, which puts the label about 37 below the node's top.
  const float q = paint::nearest(1.4f * 11.5f * z), label_y = y + 32 * z + (26 * z - q) / 2;
  for (size_t j = 0; j < std::size(kFileTabs); ++j) {
    const float bj = x + 6 * z + static_cast<float>(j) * 62 * z;
    // A tab's index doubles as the mode it stands for, but only the first three can be lit.
    const bool on = j < 3 && j == t.mode;
    if (on) {
      w.paint_quad(quad({{bj + 2 * z, y + 35 * z}, {58 * z, 20 * z}}, ui_kit::color(pal.accent).fade(0.18f),
                        gui::Corners::all(6 * z)));
    }
    paint::paint_text(kFileTabs[j], sans(11.5f * z, 400, on ? pal.text : pal.text_muted), w, bj + 10 * z, label_y,
                      50 * z);
  }
  // The status is left out when it would run into the tabs, whose space ends at 6 + 372 = 378
  // units. As it starts 140 from the right edge, the node must be wider than 518 units. Its 104
  // units end 36 from the right, clear of the badge at 30.
  if (t.status && x + width - 140 * z > x + 6 * z + 372 * z) {
    paint::paint_text(*t.status, sans(11.5f * z, 400, pal.warning_subtle_on), w, x + width - 140 * z, label_y, 104 * z);
  }
  const float q12 = paint::nearest(1.4f * 12 * z);
  if (t.badge) {
    paint::paint_text(badge_letter(*t.badge), sans(12 * z, 600, badge_color(*t.badge, pal)), w, x + width - 30 * z,
                      y + 32 * z + (26 * z - q12) / 2, 24 * z);
  }
  // A message takes the place of the lines; the tabs, status and badge are already drawn by then.
  if (t.message) {
    paint_file_message(p, *t.message, w);
    return;
  }
  const float gutter = t.mode == 0 ? 44 * z : 0;
  const float pitch = 20 * z, s = 12 * z, glyph = (pitch - q12) / 2;
  for (size_t i = 0; i < t.lines.size(); ++i) {
    const float top = y + 62 * z + static_cast<float>(i) * pitch;
    // Stops at the first row that doesn't fit whole above a 4-unit margin. In a node 400 high at
    // zoom 1, row 15 ends at 382 and is drawn, while row 16 would end at 402 and is not.
    if (top + pitch > y + h - 4 * z) break;
    const FileLine& line = t.lines[i];
    // Selection and caret get the same left edge, top and font size as the text below, which keeps
    // them aligned with its characters.
    const RowDescription row{line.text, i, x + 10 * z + gutter, top, pitch, s, x + width - 10 * z, z};
    if (line.kind == LineKind::Added || line.kind == LineKind::Removed) {
      const ui_tokens::Color band = line.kind == LineKind::Added ? pal.success_fill : pal.danger_fill;
      // The band goes down first, then selection, text and caret, so that the tint never covers
      // them. It is one pixel short of the node's edge on both sides at any zoom.
      w.paint_quad(quad({{x + 1, top}, {width - 2, pitch}}, ui_kit::color(band).fade(0.12f)));
    }
    paint_selection(t.spans, row, pal.accent, w);
    if (line.number) {
      paint::paint_mono(std::to_string(*line.number), ui_kit::color(pal.text_faint), w, x + 4 * z, top + glyph, gutter,
                        s);
    }
    paint::paint_mono(line.text, ui_kit::color(line_color(line.kind, pal)), w, x + 10 * z + gutter, top + glyph,
                      width - 20 * z - gutter, s);
    paint_caret(t.caret_state, row, pal.text, pal.accent, w);
    // The box is reported only while the caret's row is being drawn. If that row lies below the
    // cut, the target keeps its earlier value.
    if (p.node_frame.caret && t.caret_state.caret && t.caret_state.caret->row == i) {
      *p.node_frame.caret = caret_box(t.caret_state, row, w);
    }
  }
}

void paint_media(const NodePaint& p, const MediaContent& m, gui::Window& w) {
  const float x = p.bounds.origin.x, y = p.bounds.origin.y, width = p.bounds.size.width, h = p.bounds.size.height;
  const float z = p.zoom;
  if (p.lod >= 2) {
    const float q = paint::nearest(1.4f * 11.5f * z);
    paint::paint_text(m.label, sans(11.5f * z, 400, p.palette.text_muted), w, x + 12 * z, y + 32 * z + (26 * z - q) / 2,
                      std::max(0.0f, width - 24 * z));
  }
  if (m.image) {
    const gui::Image& img = *m.image;
    // Guards the divisions by width and height below. An image without usable frames or size ends
    // the painting here, without falling back to the message.
    if (img.frames.empty() || img.width <= 0 || img.height <= 0) return;
    // The free area leaves 8 units at each side, 58 above for the head and label, and 8 below.
    const float aw = std::max(0.0f, width - 16 * z), ah = std::max(0.0f, h - 66 * z);
    const auto iw = static_cast<float>(img.width), ih = static_cast<float>(img.height);
    // Fits the whole image without enlarging it past one image pixel per canvas unit. At zoom 1
    // with 400 by 300 free, an 800 by 300 image gets k = 0.5 and is drawn 400 by 150, centred; a
    // 100 by 100 one keeps its size.
    const float k = std::min({aw / iw, ah / ih, z});
    w.paint_image(m.image, {{x + 8 * z + (aw - iw * k) / 2, y + 58 * z + (ah - ih * k) / 2}, {iw * k, ih * k}},
                  gui::Corners::all(4 * z));
    return;
  }
  if (p.lod >= 2 && m.message) paint_file_message(p, *m.message, w);
}

}  // namespace

void ProjectFileView::paint_body(const NodePaint& p, gui::Window& w) const {
  if (!p.node_frame.content) return;
  if (const auto* t = std::get_if<TextContent>(&*p.node_frame.content)) {
    if (p.lod >= 2) {
      paint_text_content(p, *t, w);
    } else if (!t->message) {
      std::vector<FarLine> lines;
      for (const FileLine& line : t->lines) {
        // Caps the work per frame for long files, as lines past the limit are never copied.
        if (lines.size() == kFarLinesAtMost) break;
        lines.push_back({line.text, 0, false, line_color(line.kind, p.palette), true});
      }
      paint_far_lines(p, lines, w);
    }
  } else if (const auto* m = std::get_if<MediaContent>(&*p.node_frame.content)) {
    paint_media(p, *m, w);
  }
}

void ProjectFileView::paint_overlay(const NodePaint& p, gui::Window& w) const {
  if (!p.node_frame.content) return;
  const auto& c = *p.node_frame.content;
  // The generic visitor requires every content alternative to have an `entered` member, so a new
  // one without it fails to compile.
  const bool entered = std::visit([](const auto& v) { return v.entered; }, c);
  if (entered && !std::holds_alternative<TreeContent>(c)) paint_entered(p, w);
}

}  // namespace korvale_desktop::canvas::node_views
