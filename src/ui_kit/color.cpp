/*
 * Adapts token colours and shadow settings to platform types; a shadow list has exactly one entry.
 */
#include "ui_kit/color.h"

#include <algorithm>

namespace ui_kit {

gui::Hsla color(ui_tokens::Color c) { return gui::Hsla::from_u32(c); }

std::vector<gui::BoxShadow> shadow(float offset, float blur, float opacity) {
  return {gui::BoxShadow{gui::black(std::clamp(opacity, 0.f, 1.f)), {0, offset}, blur, 0, false}};
}

}  // namespace ui_kit
