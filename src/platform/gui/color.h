// Colours: Hsla is what styles carry, Rgba the byte form painted.
#pragma once

#include <cstdint>

namespace gui {

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(Rgba, Rgba) = default;
};

struct Hsla {
  float h = 0;  // fraction of a full turn, 0..1
  float s = 0;
  float l = 0;
  float a = 0;

  Rgba to_rgba() const;
  static Hsla from_rgba(Rgba c);
  // 0xRRGGBBAA
  static Hsla from_u32(uint32_t rgba);
  Hsla with_alpha(float alpha) const { return {h, s, l, alpha}; }
  Hsla fade(float factor) const { return {h, s, l, a * factor}; }
  bool transparent() const { return a <= 0; }
  friend bool operator==(const Hsla&, const Hsla&) = default;
};

inline Hsla black(float alpha = 1) { return {0, 0, 0, alpha}; }
inline Hsla white(float alpha = 1) { return {0, 0, 1, alpha}; }
inline Hsla transparent() { return {0, 0, 0, 0}; }
inline Hsla rgb(uint32_t rgb24) { return Hsla::from_u32((rgb24 << 8) | 0xff); }

}  // namespace gui
