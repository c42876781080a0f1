#pragma once

#include <cstdint>

namespace term {

// A cell colour as the program chose it, packed into 32 bits: the kind in
// the top byte, the palette index or 0xRRGGBB value below. Resolving it to a
// displayed colour happens only when a snapshot is taken.
using Color = std::uint32_t;

namespace color {

inline constexpr std::uint32_t kKindIndexed = 1u << 24;
inline constexpr std::uint32_t kKindRgb = 2u << 24;
inline constexpr std::uint32_t kKindMask = 0xFFu << 24;

// The terminal's default colour (foreground or background by context).
inline constexpr Color kDefault = 0;

inline constexpr Color indexed(std::uint8_t index) { return kKindIndexed | index; }
inline constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return kKindRgb | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
inline constexpr bool is_default(Color c) { return (c & kKindMask) == 0; }

// Displayed colours as 0xRRGGBB.
inline constexpr std::uint32_t kDefaultForeground = 0xD4D4D8;
inline constexpr std::uint32_t kDefaultBackground = 0x0C0C0E;

// The 0xRRGGBB value of an indexed colour: the 16-colour palette, the xterm
// colour cube and the grey ramp.
std::uint32_t palette(std::uint8_t index);

// The displayed value; the default colour shows as the default foreground.
std::uint32_t resolve(Color c);

}  // namespace color
}  // namespace term
