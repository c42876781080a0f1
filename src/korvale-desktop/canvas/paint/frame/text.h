// Text and curves for the canvas painters: one line cut with an ellipsis,
// a clipped monospace line, wrapped text with a line limit, measuring
// helpers and a stroked cubic curve. All in window pixels, already scaled
// by the canvas zoom; nothing is cached here beyond the text system's own
// line cache.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gui/color.h"
#include "platform/gui/geometry.h"
#include "platform/gui/text_system.h"

namespace gui {
class Window;
}

namespace korvale_desktop::canvas::paint {

struct TextLook {
  std::string family;
  gui::Hsla color;
  float size = 12;
  float weight = 400;
  float line_height = 1.4f;  // factor of the size
};

// "IBM Plex Mono" / "IBM Plex Sans" once the program's fonts are registered,
// else "DejaVu Sans Mono" / "DejaVu Sans".
const char* mono_family();
const char* sans_family();

// Whole pixels, halves away from zero.
float nearest(float v);

void paint_mono(std::string_view text, gui::Hsla color, gui::Window& window, float x, float y, float width,
                float size);
// One line in its box: whole when it fits, else cut after a character and
// ended with an ellipsis.
void paint_text(std::string_view text, const TextLook& look, gui::Window& window, float x, float y, float width);
// The width a text takes in a look, as the text system shapes it.
float text_width(std::string_view text, const TextLook& look, gui::Window& window);
// The number of visual lines painted (1 for an empty text).
unsigned paint_wrapped(std::string_view text, unsigned max_lines, const TextLook& look, gui::Window& window, float x,
                       float y, float width);
// A monospace line shaped for measuring, never painted.
std::shared_ptr<const gui::ShapedLine> mono_line(std::string_view text, gui::Window& window, float size);
void stroke_curve(const std::array<gui::Point, 4>& points, gui::Hsla color, gui::Window& window, float width);

}  // namespace korvale_desktop::canvas::paint
