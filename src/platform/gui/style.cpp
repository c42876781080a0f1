/*
 * Rounds text line height to whole pixels and lays a refinement's set fields over an inherited
 * style, leaving the others alone.
 */
#include "platform/gui/style.h"

#include <cmath>

namespace gui {

// With the defaults, 14 * 1.3 = 18.2 gives 18.
float TextStyle::line_height_px() const { return std::round(size * line_height); }

void TextStyleRefinement::apply_to(TextStyle& s) const {
  if (color) s.color = *color;
  if (family) s.family = *family;
  if (size) s.size = *size;
  if (line_height) s.line_height = *line_height;
  if (weight) s.weight = *weight;
  if (italic) s.italic = *italic;
  if (underline) s.underline = *underline;
  if (white_space) s.white_space = *white_space;
  if (ellipsis) s.ellipsis = *ellipsis;
  if (align) s.align = *align;
  if (line_clamp) s.line_clamp = *line_clamp;
}

// Must test the same fields apply_to copies.
bool TextStyleRefinement::empty() const {
  return !color && !family && !size && !line_height && !weight && !italic && !underline && !white_space && !ellipsis &&
         !align && !line_clamp;
}

}  // namespace gui
