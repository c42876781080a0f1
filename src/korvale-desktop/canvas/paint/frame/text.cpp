/*
 * Shapes text with the window's text system and paints it under content masks, so that nothing
 * shows outside the box a caller gives. Single lines are either clipped or cut with an ellipsis,
 * and longer text is wrapped line by line up to a row limit. Sizes too small to read and boxes too
 * narrow to use are dropped before any shaping is done. Row heights are rounded to whole pixels,
 * which keeps stacked rows on the pixel grid when the first one is.
 */
#include "korvale-desktop/canvas/paint/frame/text.h"

#include <cmath>

#include "platform/gui/scene.h"
#include "platform/gui/window.h"
#include "ui_kit/fonts.h"

namespace korvale_desktop::canvas::paint {

namespace {

constexpr float kMonoLineHeight = 1.45f;
constexpr std::string_view kEllipsis = "\u2026";

// One font run spans the whole text, its length in bytes. The mask is one row high and as wide as
// the box, so a longer line is clipped at the right edge, even in the middle of a glyph.
void paint_one_line(std::string_view text, gui::FontKey font, gui::Hsla color, gui::Window& window, float x, float y,
                    float width, float size, float line_height) {
  gui::TextSystem& ts = window.app().text_system();
  const gui::FontRun run{text.size(), ts.resolve(font)};
  auto line = ts.shape_line(text, size, std::span<const gui::FontRun>(&run, 1));
  window.with_content_mask(gui::ContentMask{{{x, y}, {width, line_height}}, {}},
                           [&] { window.paint_line(*line, {x, y}, line_height, color); });
}

}  // namespace

// The flag is read on each call, so the answer can change from the fallback to the bundled family
// while the program runs; a name kept from an earlier call may be outdated.
const char* mono_family() {
  return ui_kit::BUNDLED.load(std::memory_order_acquire) ? "IBM Plex Mono" : "DejaVu Sans Mono";
}
const char* sans_family() { return ui_kit::BUNDLED.load(std::memory_order_acquire) ? "IBM Plex Sans" : "DejaVu Sans"; }

float nearest(float v) { return std::round(v); }

void paint_mono(std::string_view text, gui::Hsla color, gui::Window& window, float x, float y, float width,
                float size) {
  // Monospace text is still painted at 5 px, while paint_text and paint_wrapped stop below 6.
  if (text.empty() || width <= 4 || size < 5) return;
  paint_one_line(text, {mono_family(), 400, false}, color, window, x, y, width, size,
                 nearest(kMonoLineHeight * size));
}

float text_width(std::string_view text, const TextLook& look, gui::Window& window) {
  if (text.empty()) return 0;
  gui::TextSystem& ts = window.app().text_system();
  const gui::FontRun run{text.size(), ts.resolve({look.family, static_cast<uint16_t>(look.weight), false})};
  return ts.shape_line(text, look.size, std::span<const gui::FontRun>(&run, 1))->width;
}

void paint_text(std::string_view text, const TextLook& look, gui::Window& window, float x, float y, float width) {
  if (text.empty() || width <= 4 || look.size < 6) return;
  // A text too long for its box ends at a character with an ellipsis, as
  // the kit's labels do; a box too narrow for the ellipsis shows nothing
  // rather than half a glyph.
  if (text_width(text, look, window) > width + 0.5f && text_width(kEllipsis, look, window) > width) return;
  gui::TextStyle style;
  style.color = look.color;
  style.family = look.family;
  style.size = look.size;
  style.line_height = look.line_height;
  style.weight = static_cast<uint16_t>(look.weight);
  style.white_space = gui::WhiteSpace::NoWrap;
  style.ellipsis = true;
  // The box is one rounded row high: size 12 with factor 1.4 gives 16.8, so 17 pixels. The same
  // box serves as mask and as layout area.
  const gui::Bounds box{{x, y}, {width, nearest(look.line_height * look.size)}};
  window.with_content_mask(gui::ContentMask{box, {}}, [&] { window.paint_text(text, style, box); });
}

// Returns 0 only when nothing can be painted for lack of room or lines; an empty text counts as 1
// although nothing is drawn, so a caller stacking blocks still leaves a row for it.
unsigned paint_wrapped(std::string_view text, unsigned max_lines, const TextLook& look, gui::Window& window, float x,
                       float y, float width) {
  if (width <= 4 || max_lines == 0 || look.size < 6) return 0;
  if (text.empty()) return 1;
  gui::TextSystem& ts = window.app().text_system();
  const gui::FontId font = ts.resolve({look.family, static_cast<uint16_t>(look.weight), false});
  const float lh = nearest(look.line_height * look.size);
  unsigned n = 0;
  window.with_content_mask(gui::ContentMask{{{x, y}, {width, static_cast<float>(max_lines) * lh}}, {}}, [&] {
    size_t start = 0;
    // The comparison includes the end so that a final line feed opens one more, empty line: for
    // "a\n" the second pass starts at 2, equal to the size, wraps an empty text and then breaks.
    while (start <= text.size() && n < max_lines) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view hard = text.substr(start, end - start);
      if (!hard.empty() && hard.back() == '\r') hard.remove_suffix(1);
      const gui::FontRun run{hard.size(), font};
      gui::WrappedLine wrapped = ts.wrap_line(hard, look.size, std::span<const gui::FontRun>(&run, 1), width, lh);
      for (size_t row = 0; row < wrapped.row_count() && n < max_lines; ++row, ++n) {
        // A wrapped line stays one shaped line, so each row is painted by moving the whole line
        // left until the row's first glyph lands at x. With x at 20 and a row that begins 180
        // pixels into the line, row_x is -160, and the start and end indices keep the other rows
        // from being drawn.
        const float row_x = x - wrapped.line->x_for_index(wrapped.row_start(row));
        window.paint_line(*wrapped.line, {row_x, y + static_cast<float>(n) * lh}, lh, look.color,
                          wrapped.row_start(row), wrapped.row_end(row));
      }
      if (end == text.size()) break;
      start = end + 1;
    }
  });
  return n == 0 ? 1 : std::min(n, max_lines);
}

// Uses the family and weight of paint_mono, so widths measured here match what that paints at the
// same size.
std::shared_ptr<const gui::ShapedLine> mono_line(std::string_view text, gui::Window& window, float size) {
  gui::TextSystem& ts = window.app().text_system();
  const gui::FontRun run{text.size(), ts.resolve({mono_family(), 400, false})};
  return ts.shape_line(text, size, std::span<const gui::FontRun>(&run, 1));
}

void stroke_curve(const std::array<gui::Point, 4>& points, gui::Hsla color, gui::Window& window, float width) {
  for (const gui::Point& p : points) {
    // A single NaN or infinite coordinate drops the whole curve before the path builder sees it.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  }
  gui::PathBuilder path(0.1f);
  path.move_to(points[0]).cubic_to(points[1], points[2], points[3]);
  window.paint_path(gui::PathPrim{path.take(), width, color});
}

}  // namespace korvale_desktop::canvas::paint
