// Token colours: 0xRRGGBBAA in sRGB, written "#RRGGBB" or "#RRGGBBAA".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ui_tokens {

using Color = uint32_t;

constexpr uint8_t red(Color c) { return static_cast<uint8_t>(c >> 24); }
constexpr uint8_t green(Color c) { return static_cast<uint8_t>(c >> 16); }
constexpr uint8_t blue(Color c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t alpha(Color c) { return static_cast<uint8_t>(c); }
constexpr Color with_alpha(Color c, uint8_t a) { return (c & 0xffffff00u) | a; }

// "#RRGGBB" (alpha ff) or "#RRGGBBAA", white space around it allowed.
std::optional<Color> parse_hex(std::string_view text);

// Mixes red, green and blue separately: round(a(1-w) + b w), halves up; the
// result is opaque.
Color mix(Color a, Color b, float w);

}  // namespace ui_tokens
