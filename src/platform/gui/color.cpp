/*
 * Converts colours between the HSL form used in styles and the byte form, with hue as a fraction
 * of a turn.
 */
#include "platform/gui/color.h"

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

float hue_to_channel(float p, float q, float t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.f / 6) return p + (q - p) * 6 * t;
  if (t < 1.f / 2) return q;
  if (t < 2.f / 3) return p + (q - p) * (2.f / 3 - t) * 6;
  return p;
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255)); }

}  // namespace

Rgba Hsla::to_rgba() const {
  float r, g, b;
  if (s <= 0) {
    r = g = b = l;
  } else {
    // q is the highest channel and p the lowest. For h 0, s 1, l 0.5 they are 1 and 0, which gives
    // red 255, 0, 0.
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    float hh = h - std::floor(h);
    r = hue_to_channel(p, q, hh + 1.f / 3);
    g = hue_to_channel(p, q, hh);
    b = hue_to_channel(p, q, hh - 1.f / 3);
  }
  return {to_byte(r), to_byte(g), to_byte(b), to_byte(a)};
}

Hsla Hsla::from_rgba(Rgba c) {
  float r = c.r / 255.f, g = c.g / 255.f, b = c.b / 255.f;
  float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  float l = (mx + mn) / 2;
  float s = 0, h = 0;
  float d = mx - mn;
  // Black and white would divide by zero here, so their saturation stays 0.
  if (l != 0 && l != 1) s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
  if (d != 0) {
    if (mx == r) {
      float x = std::fmod((g - b) / d, 6.f);
      // fmod keeps the sign: for 255, 0, 128 x is about -0.5, becomes 5.5, and the hue is about
      // 0.92.
      if (x < 0) x += 6;
      h = x / 6;
    } else if (mx == g) {
      h = ((b - r) / d + 2) / 6;
    } else {
      h = ((r - g) / d + 4) / 6;
    }
  }
  return {h, s, l, c.a / 255.f};
}

Hsla Hsla::from_u32(uint32_t v) {
  return from_rgba({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v)});
}

}  // namespace gui
