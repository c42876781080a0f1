/*
 * Draws one frame of the canvas back to front, clipped to the canvas area. A single mapping, built
 * from the corrected pan, the zoom and the area's origin, places the grid, groups, wires, nodes
 * and most tool feedback, so they stay aligned; the composition box alone is used unmapped, as
 * window pixels. Wires and nodes clear of the area are skipped, and the nodes share one level of
 * detail and one set of header metrics worked out from the zoom.
 */
#include "korvale-desktop/canvas/paint/paint_pass.h"

#include <cmath>

#include "app_core/canvas/terminal_grid.h"
#include "korvale-desktop/canvas/paint/card.h"
#include "korvale-desktop/canvas/paint/frame/quads.h"
#include "korvale-desktop/canvas/paint/frame/text.h"
#include "korvale-desktop/canvas/paint/node_view.h"
#include "korvale-desktop/desk/perf/trace.h"
#include "platform/gui/scene.h"
#include "platform/gui/window.h"
#include "ui_kit/color.h"
#include "ui_kit/overlay_card.h"
#include "ui_tokens/radii.h"

namespace korvale_desktop::canvas::paint {

namespace {

// Turns canvas units into window pixels: a point loses the pan, is scaled by the zoom, then
// shifted by the area's origin. With pan 100, zoom 0.5 and origin 20, canvas x 300 lands on 120.
// Sizes are scaled only.
struct Mapper {
  app_core::Point pan;
  float zoom;
  gui::Point origin;
  gui::Point operator()(app_core::Point p) const {
    return {(p.x - pan.x) * zoom + origin.x, (p.y - pan.y) * zoom + origin.y};
  }
  gui::Bounds operator()(const app_core::Rect& r) const {
    return {(*this)(app_core::Point{r.x, r.y}), {r.width * zoom, r.height * zoom}};
  }
  std::array<gui::Point, 4> operator()(const Bezier& b) const {
    return {(*this)(b[0]), (*this)(b[1]), (*this)(b[2]), (*this)(b[3])};
  }
};

// Edges touching count as meeting.
bool meets(const gui::Bounds& a, const gui::Bounds& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

gui::Bounds grown(const gui::Bounds& b, float d) {
  return {{b.origin.x - d, b.origin.y - d}, {b.size.width + 2 * d, b.size.height + 2 * d}};
}

void paint_grid(const Frame& f, const Mapper& map, const gui::Bounds& bounds, gui::Window& w) {
  // The coarser step below half zoom keeps dots from crowding: 24 units are still 12 pixels apart
  // at 0.5, and 96 units are 24 pixels apart at 0.25.
  const float step = f.zoom >= 0.5f ? 24.0f : 96.0f;
  const gui::Hsla color = ui_kit::color(f.palette.tint).fade(0.16f);
  // Gives the first multiple of the step at or after the pan, and how many fit in the visible
  // extent. Pan 10, extent 100 and step 24 give 24 and a count of 4: 24, 48, 72 and 96, all within
  // 110. The floor of -1 keeps the count from going below zero when the area is tiny.
  auto axis = [&](float pan, float extent) {
    const float first = std::ceil(pan / step) * step;
    const float count = std::max(std::floor((extent + pan - first) / step), -1.0f) + 1;
    return std::pair{first, static_cast<int>(count)};
  };
  const auto [fx, nx] = axis(map.pan.x, bounds.size.width / f.zoom);
  const auto [fy, ny] = axis(map.pan.y, bounds.size.height / f.zoom);
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const gui::Point s = map(app_core::Point{fx + static_cast<float>(i) * step, fy + static_cast<float>(j) * step});
      w.paint_quad(quad({{s.x - 0.75f, s.y - 0.75f}, {1.5f, 1.5f}}, color));
    }
  }
}

}  // namespace

// Both thresholds are inclusive: 0.5 gives 2, 0.4 gives 1 and 0.29 gives 0. The portal painter
// draws its text at 2 only.
uint8_t level_of_detail(float zoom) {
  if (zoom >= 0.5f) return 2;
  if (zoom >= 0.3f) return 1;
  return 0;
}

float measure_cell_width(gui::TextSystem& ts) {
  const float advance =
      ts.advance(ts.resolve({paint::mono_family(), 400, false}), U'0', app_core::terminal_grid::kFontSize);
  // A NaN advance fails the first comparison and an infinite one the second, so either falls back
  // to the default width, as does an advance of one pixel or less.
  return advance > 1 && std::isfinite(advance) ? advance : app_core::terminal_grid::kCellWidth;
}

float measure_cell_width(gui::Window& window) { return measure_cell_width(window.app().text_system()); }

void paint_canvas(const Frame& f, const gui::Bounds& bounds, gui::Window& w) {
  const desk::perf::PaintClock timed(f.key_stamps);
  app_core::Point pan = f.pan;
  // Keeps the content where it was in the window when the area has shifted since the frame was
  // built. If the area moves 30 pixels right at zoom 0.5, the pan grows by 60 units, which cancels
  // the new origin. The division by zoom needs a zoom other than zero.
  if (f.has_origin) {
    pan.x += (bounds.origin.x - f.last_origin.x) / f.zoom;
    pan.y += (bounds.origin.y - f.last_origin.y) / f.zoom;
  }
  const Mapper map{pan, f.zoom, bounds.origin};
  const auto& pal = f.palette;
  const float z = f.zoom;

  w.with_content_mask(gui::ContentMask{bounds, {}}, [&] {
    w.paint_quad(quad(bounds, ui_kit::color(pal.canvas)));
    paint_grid(f, map, bounds, w);

    const float xl = ui_tokens::radii().xl;
    for (const GroupFrame& g : f.groups) {
      const gui::Hsla edge = ui_kit::color(g.selected ? pal.accent : pal.separation);
      w.paint_quad(bordered(map(g.rect), ui_kit::color(pal.tint).fade(0.025f), 1, edge,
                            gui::Corners::all(std::max(xl * z, 3.0f))));
      const gui::Bounds chip = map(g.label);
      w.paint_quad(bordered(chip, ui_kit::color(pal.raised), 1, edge, gui::Corners::all(chip.size.height / 2)));
      // The name shrinks with the zoom but stops at 7 pixels, while its insets keep scaling.
      const float size = std::max(12 * z, 7.0f);
      paint::paint_text(g.name, {paint::sans_family(), ui_kit::color(pal.text_secondary), size, 500, 1.4f}, w,
                        chip.origin.x + 10 * z, chip.origin.y + (chip.size.height - paint::nearest(size * 1.4f)) / 2,
                        chip.size.width - 14 * z);
    }

    for (const WireFrame& wire : f.wires) {
      const auto pts = map(wire.points);
      // A Bezier curve stays within the hull of its control points, so their bounding box is
      // enough to rule a wire out without tracing it. The 6 extra pixels cover the stroke, at most
      // 4.5 wide here.
      gui::Point lo = pts[0], hi = pts[0];
      for (const auto& p : pts) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
      }
      if (!meets(grown({lo, {hi.x - lo.x, hi.y - lo.y}}, 6), bounds)) continue;
      if (wire.highlighted) {
        // The wide faint stroke goes first so the thin solid one lies on top of it as a glow.
        paint::stroke_curve(pts, ui_kit::color(pal.accent).fade(0.25f), w, 4.5f);
        paint::stroke_curve(pts, ui_kit::color(pal.accent), w, 1.5f);
      } else {
        const ui_tokens::Color c = wire.kind == model::ConnectionKind::Context  ? pal.wire_context
                                   : wire.kind == model::ConnectionKind::Portal ? pal.wire_portal
                                                                                : pal.wire_peer;
        paint::stroke_curve(pts, ui_kit::color(c), w, 1.0f);
      }
    }

    const uint8_t lod = level_of_detail(z);
    const HeaderMetrics metrics = HeaderMetrics::at(z);
    for (const node_views::NodeFrame& node : f.nodes) {
      const gui::Bounds r = map(node.rect);
      if (!meets(grown(r, 4), bounds)) continue;
      const node_views::NodePaint p{node, pal, r, z, f.cell_width, lod};
      paint_node(p, node_views::view_for(node.kind), metrics, w);
    }

    if (f.pending_wire) paint::stroke_curve(map(*f.pending_wire), ui_kit::color(pal.accent), w, 1.5f);
    if (f.preview) {
      gui::QuadPrim q = bordered(map(*f.preview), ui_kit::color(pal.accent).fade(0.06f), 1, ui_kit::color(pal.accent),
                                 gui::Corners::all(12 * z));
      q.dashed = true;
      w.paint_quad(q);
    }
    if (f.rubber_band) {
      w.paint_quad(bordered(map(*f.rubber_band), ui_kit::color(pal.accent).fade(0.08f), 1,
                            ui_kit::color(pal.accent), gui::Corners::all(2)));
    }
    if (f.handles) {
      const gui::Bounds h = map(*f.handles);
      // Handles keep their pixel size and distance at every zoom: each is a 10 pixel circle
      // centred 14 pixels outside an edge's midpoint, which leaves a 9 pixel gap.
      const gui::Point centres[] = {{h.origin.x + h.size.width / 2, h.origin.y - 14},
                                    {h.right() + 14, h.origin.y + h.size.height / 2},
                                    {h.origin.x + h.size.width / 2, h.bottom() + 14},
                                    {h.origin.x - 14, h.origin.y + h.size.height / 2}};
      for (const gui::Point& c : centres) {
        w.paint_quad(bordered({{c.x - 5, c.y - 5}, {10, 10}}, ui_kit::color(pal.raised), 1.5f,
                              ui_kit::color(pal.accent), gui::Corners::all(5)));
      }
    }
    if (f.composition_text && f.composition_rect) {
      const gui::Bounds& cr = *f.composition_rect;
      // The text being composed as it draws, with half a cell after it.
      const paint::TextLook look{paint::sans_family(), ui_kit::color(pal.text), 13 * z, 400, 1.4f};
      // Rounding up and adding the half cell keeps the box at least as wide as the text, so the
      // line below is not cut with an ellipsis.
      const float cw = std::ceil(paint::text_width(*f.composition_text, look, w)) + 0.5f * f.cell_width * z;
      w.paint_quad(quad({cr.origin, {cw, cr.size.height}}, ui_kit::color(pal.terminal)));
      paint::paint_text(*f.composition_text, look, w, cr.origin.x,
                        cr.origin.y + (cr.size.height - paint::nearest(13 * z * 1.4f)) / 2, cw);
      w.paint_quad(quad({{cr.origin.x, cr.bottom() - 1}, {cw, 1}}, ui_kit::color(pal.accent)));
    }
  });
  w.set_cursor(f.cursor, bounds);
}

gui::Block overlay_panel(std::string id, const ui_tokens::Palette& palette) {
  gui::Block b = ui_kit::primitives::overlay_card(palette, ui_tokens::radii().frame);
  // The chain changes the block in place; its result is dropped and the block itself is returned.
  b.id(std::move(id))
      .key_context("CanvasOverlay")
      .row()
      .items_center()
      .gap(2)
      .padding(4)
      .shadow({gui::BoxShadow{gui::black(0.4f), {0, 1}, 2, 0}});
  return b;
}

}  // namespace korvale_desktop::canvas::paint
