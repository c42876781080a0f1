#include "ui_kit/color.h"

#include <algorithm>
#include <cmath>

namespace ui_kit {

gui::Hsla color(ui_tokens::Color c) {
  float r = static_cast<float>(ui_tokens::red(c)) / 255.f;
  float g = static_cast<float>(ui_tokens::green(c)) / 255.f;
  float b = static_cast<float>(ui_tokens::blue(c)) / 255.f;
  float a = static_cast<float>(ui_tokens::alpha(c)) / 255.f;
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  float l = (mx + mn) / 2;
  float d = mx - mn;
  float s = 0;
  if (l != 0 && l != 1) s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
  float h = 0;
  if (mx != mn) {
    if (mx == r) {
      float x = std::fmod((g - b) / d, 6.f);
      if (x < 0) x += 6;
      h = x / 6;
    } else if (mx == g) {
      h = ((b - r) / d + 2) / 6;
    } else {
      h = ((r - g) / d + 4) / 6;
    }
  }
  return {h, s, l, a};
}

std::vector<gui::BoxShadow> shadow(float offset, float blur, float opacity) {
  return {gui::BoxShadow{gui::black(std::clamp(opacity, 0.f, 1.f)), {0, offset}, blur, 0, false}};
}

}  // namespace ui_kit
