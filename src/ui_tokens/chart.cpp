/*
 * Picks one of two fixed sets of chart colours by the brightness of the palette's canvas.
 */
#include "ui_tokens/chart.h"

#include <cmath>

namespace ui_tokens::chart {

double relative_luminance(Color c) {
  auto lin = [](uint8_t byte) {
    double v = byte / 255.0;
    // Undoes the sRGB curve, which is linear near black and a power above.
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(red(c)) + 0.7152 * lin(green(c)) + 0.0722 * lin(blue(c));
}

Chart Chart::for_palette(const Palette& p) {
  static constexpr Chart kLight{
      {0x2563ebff, 0xbe185dff, 0x047857ff, 0xc2410cff, 0x0e7490ff, 0x4d7c0fff, 0xa21cafff, 0x475569ff},
      0x2563ebff,
      0xe11d48ff,
      0x0f766eff,
      0x4d7c0fff,
      {0x047857ff, 0xdc2626ff, 0x9a3412ff, 0x8a6a2bff, 0xa21cafff, 0x2563ebff, 0x0e7490ff, 0x7c8ba1ff, 0x4b4b55ff}};
  static constexpr Chart kDark{
      {0x60a5faff, 0xf472b6ff, 0x34d399ff, 0xfb923cff, 0x22d3eeff, 0xa3e635ff, 0xe879f9ff, 0x94a3b8ff},
      0x60a5faff,
      0xfb7185ff,
      0x2dd4bfff,
      0xa3e635ff,
      {0x34d399ff, 0xf87171ff, 0xfb923cff, 0xc9a46bff, 0xe879f9ff, 0x60a5faff, 0x22d3eeff, 0x94a3b8ff, 0x7c7c86ff}};
  // The built-in canvases lie far from the limit, at about 0.003 and 0.83; a custom one can fall
  // on either side, whatever palette it started from.
  return relative_luminance(p.canvas) > 0.5 ? kLight : kDark;
}

}  // namespace ui_tokens::chart
