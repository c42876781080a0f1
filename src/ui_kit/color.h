// Token colours in the UI layer's form, and the one standard drop shadow.
#pragma once

#include <vector>

#include "platform/gui/color.h"
#include "platform/gui/style.h"
#include "ui_tokens/color.h"

namespace ui_kit {

// 0xRRGGBBAA as hue, saturation, lightness and alpha (all 0..1).
gui::Hsla color(ui_tokens::Color c);

// Black at the opacity (clamped to 0..1), moved down by the offset, blurred
// by the radius, no spread.
std::vector<gui::BoxShadow> shadow(float offset, float blur, float opacity);

}  // namespace ui_kit
