/*
 * Paints a file tree in one of two ways, by level of detail: names alone at a readable size, or
 * the full view with label, reload mark, folder marks and badges. Content that is missing or of
 * another type draws nothing. A message takes the place of the rows. Rows are placed by index from
 * fixed offsets below the node's top, and painting stops at the first one that would not fit
 * whole. The outline for a node that takes keys belongs to the overlay, which paint_node draws
 * after the header.
 */
#include "korvale-desktop/canvas/paint/file_tree_view.h"

#include <algorithm>
#include <vector>

#include "host_wire/files.h"
#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "platform/gui/window.h"
#include "ui_kit/color.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::node_views {

namespace {

paint::TextLook sans(float size, float weight, ui_tokens::Color color) {
  return {paint::sans_family(), ui_kit::color(color), size, weight, 1.4f};
}

}  // namespace

std::string_view badge_letter(files::Badge badge) { return files::letter(badge); }

ui_tokens::Color badge_color(files::Badge badge, const ui_tokens::Palette& pal) {
  switch (badge) {
    case files::Badge::Modified:
      return pal.warning_fill;
    case files::Badge::Added:
      return pal.success_fill;
    case files::Badge::Deleted:
    // A conflict shares the colour of a deletion; the letter tells them apart.
    case files::Badge::Conflicted:
      return pal.danger_fill;
    case files::Badge::Renamed:
      return pal.accent;
    case files::Badge::Untracked:
      return pal.text_faint;
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler can
  // warn when a new badge lacks a case.
  return pal.text_faint;
}

void paint_far_lines(const NodePaint& p, std::span<const FarLine> lines, gui::Window& w) {
  const float x = p.bounds.origin.x, y = p.bounds.origin.y, z = p.zoom;
  const float size = std::max(12.0f * z, 8.0f), pitch = paint::nearest(1.4f * size);
  const float left = x + 12 * z, right = x + p.bounds.size.width - 12 * z, bottom = y + p.bounds.size.height - 4 * z;
  for (size_t i = 0; i < lines.size(); ++i) {
    const float top = y + 40 * z + static_cast<float>(i) * pitch;
    if (top + pitch > bottom) break;
    const FarLine& line = lines[i];
    const float at = left + line.indent;
    // Skips rather than stops, since a later line may be indented less. The skipped line's row
    // stays empty because the position comes from the index.
    if (at >= right) continue;
    if (line.mono) {
      paint::paint_mono(line.text, ui_kit::color(line.color), w, at, top, right - at, size);
    } else {
      paint::paint_text(line.text, sans(size, line.strong ? 600 : 400, line.color), w, at, top, right - at);
    }
  }
}

void paint_file_message(const NodePaint& p, std::string_view message, gui::Window& w) {
  const float z = p.zoom;
  // At most four wrapped rows, starting below the label row, which ends 58 zoomed pixels down.
  paint::paint_wrapped(message, 4, sans(std::max(12 * z, 9.0f), 400, p.palette.text_faint), w,
                       p.bounds.origin.x + 12 * z, p.bounds.origin.y + 68 * z, p.bounds.size.width - 24 * z);
}

void paint_entered(const NodePaint& p, gui::Window& w) {
  w.paint_quad(paint::bordered(p.bounds, std::nullopt, 1, ui_kit::color(p.palette.accent).fade(0.7f),
                               gui::Corners::all(std::max(ui_tokens::radii().frame * p.zoom, 2.0f))));
}

void FileTreeView::paint_body(const NodePaint& p, gui::Window& w) const {
  if (!p.node_frame.content) return;
  const auto* t = std::get_if<TreeContent>(&*p.node_frame.content);
  if (t == nullptr) return;
  if (p.lod < 2) {
    // At reduced detail a message is not shown, and the body stays empty.
    if (t->message) return;
    std::vector<FarLine> names;
    for (const file_nodes::TreeRow& row : t->rows) {
      if (names.size() == kFarLinesAtMost) break;
      // Each entry views the row's name, so the rows must stay alive until painting ends; they
      // belong to the frame in `p`. The indent of 8 per level is in window pixels and does not
      // shrink with the zoom.
      names.push_back(
          {row.name, static_cast<float>(row.depth) * 8, row.dir, row.dir ? p.palette.text : p.palette.text_secondary});
    }
    paint_far_lines(p, names, w);
    return;
  }
  const float x = p.bounds.origin.x, y = p.bounds.origin.y, width = p.bounds.size.width, h = p.bounds.size.height;
  const float z = p.zoom;
  const auto& pal = p.palette;
  const float q = paint::nearest(1.4f * 11.5f * z), q13 = paint::nearest(1.4f * 13 * z);
  // Label and reload mark are centred in a row 26 high that starts 32 down, zoomed. The label ends
  // 36 before the right edge and the mark begins at 28, so they never touch.
  paint::paint_text(t->label, sans(11.5f * z, 400, pal.text_muted), w, x + 12 * z, y + 32 * z + (26 * z - q) / 2,
                    width - 48 * z);
  paint::paint_text("↻", sans(13 * z, 400, pal.text_muted), w, x + width - 28 * z, y + 32 * z + (26 * z - q13) / 2,
                    20 * z);
  if (t->message) {
    paint_file_message(p, *t->message, w);
    return;
  }
  const float pitch = 20 * z, size = 12.5f * z;
  const float offset = (pitch - paint::nearest(1.4f * size)) / 2;
  for (size_t i = 0; i < t->rows.size(); ++i) {
    const float top = y + 62 * z + static_cast<float>(i) * pitch;
    // At zoom 1 a node 200 high shows six rows: the sixth ends at 182, and a seventh would end at
    // 202, past the limit of 196.
    if (top + pitch > y + h - 4 * z) break;
    const file_nodes::TreeRow& row = t->rows[i];
    const float xr = x + 10 * z + static_cast<float>(row.depth) * 14 * z;
    if (row.dir) {
      paint::paint_text(row.open ? "▾" : "▸", sans(size, 400, pal.text_faint), w, xr, top + offset, 12 * z);
    }
    const float b = row.badge ? 26 * z : 0;
    const float name_x = xr + 14 * z;
    // The name gives way to the badge. At zoom 1, width 240 and depth 1, it starts at 38 and may
    // reach 240 - 12 - 26 = 202, so it gets 164. Deep nesting can push the start past that end,
    // hence the floor of zero.
    paint::paint_text(row.name, sans(size, row.dir ? 500 : 400, row.dir ? pal.text : pal.text_secondary), w, name_x,
                      top + offset, std::max(0.0f, x + width - 12 * z - b - name_x));
    if (row.badge) {
      paint::paint_text(badge_letter(*row.badge), sans(0.9f * size, 600, badge_color(*row.badge, pal)), w,
                        x + width - 36 * z, top + offset, 26 * z);
    }
  }
}

void FileTreeView::paint_overlay(const NodePaint& p, gui::Window& w) const {
  if (!p.node_frame.content) return;
  const auto* t = std::get_if<TreeContent>(&*p.node_frame.content);
  // Not bound to the level of detail, so the outline shows even when the body is too small to
  // paint.
  if (t != nullptr && t->entered) paint_entered(p, w);
}

}  // namespace korvale_desktop::canvas::node_views
