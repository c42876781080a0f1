/*
 * Reads colours from hex text and blends two of them channel by channel.
 */
#include "ui_tokens/color.h"

#include <cmath>

#include "platform/text/hex.h"
#include "platform/text/utf8.h"

namespace ui_tokens {
std::optional<Color> parse_hex(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.empty() || t[0] != '#') return std::nullopt;
  t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) return std::nullopt;
  Color c = 0;
  for (char ch : t) {
    int v = text::hex_value(ch);
    if (v < 0) return std::nullopt;
    c = (c << 4) | static_cast<Color>(v);
  }
  // "#010203" has given 0x010203 so far; the shift makes it 0x010203ff.
  if (t.size() == 6) c = (c << 8) | 0xff;
  return c;
}

// w must lie in 0 to 1, or a channel can leave 0 to 255 and spill into its neighbour.
Color mix(Color a, Color b, float w) {
  auto channel = [&](uint8_t x, uint8_t y) {
    float v = static_cast<float>(x) * (1.0f - w) + static_cast<float>(y) * w;
    return static_cast<Color>(std::floor(v + 0.5f));
  };
  return (channel(red(a), red(b)) << 24) | (channel(green(a), green(b)) << 16) | (channel(blue(a), blue(b)) << 8) |
         0xff;
}

}  // namespace ui_tokens
