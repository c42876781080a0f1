// Painting helpers the two text inputs share: the kit's text font, the
// whole-pixel line height, and a shaped line drawn as runs with the
// composing text underlined in its own colour.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/gui/window.h"

namespace ui_kit::text_paint {

// round(font_size x 1.4), halves away from zero.
float line_height(float font_size);
gui::FontKey font();

// Draws bytes [from, to) of a shaped line (one visual row when the line
// wraps; `origin` is where the whole line would start) in `color`, with the bytes
// of `marked` underlined by a straight 1-pixel line in `underline`.
struct Underline {
  uint64_t start = 0, end = 0;
  gui::Hsla color;
};
void draw_line(gui::Window& w, const gui::ShapedLine& line, gui::Point origin, float line_height, size_t from,
               size_t to, gui::Hsla color, const std::optional<Underline>& marked);

}  // namespace ui_kit::text_paint
