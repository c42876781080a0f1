#include "ui_kit/text_paint.h"

#include <algorithm>
#include <cmath>

#include "ui_kit/text_role.h"

namespace ui_kit::text_paint {

float line_height(float font_size) { return std::round(font_size * 1.4f); }

gui::FontKey font() { return {family_name(Family::Sans), 400, false}; }

void draw_line(gui::Window& w, const gui::ShapedLine& line, gui::Point origin, float lh, size_t from, size_t to,
               gui::Hsla color, const std::optional<Underline>& marked) {
  w.paint_line(line, origin, lh, color, from, to);
  if (!marked) return;
  size_t a = std::max<size_t>(from, marked->start), b = std::min<size_t>(to, marked->end);
  if (a >= b) return;
  // Where the layer draws its own underlines: just under the baseline.
  float baseline = origin.y + std::round((lh - (line.ascent + line.descent)) / 2 + line.ascent);
  float x0 = line.x_for_index(a), x1 = line.x_for_index(b);
  gui::QuadPrim q;
  q.bounds = {{origin.x + x0, baseline + std::max(1.f, std::round(line.descent / 2))}, {x1 - x0, 1}};
  q.background = gui::Background::solid(marked->color);
  w.paint_quad(q);
}

}  // namespace ui_kit::text_paint
