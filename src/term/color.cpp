/*
 * Builds the 256-colour palette at compile time and turns a packed Color into the 0xRRGGBB value
 * to show.
 */
#include "term/color.h"

#include <array>

namespace term::color {
namespace {

constexpr std::array<std::uint32_t, 16> kBase = {
    0x18181B, 0xF87171, 0x34D399, 0xFBBF24, 0x60A5FA, 0xA78BFA, 0x22D3EE, 0xD4D4D8,
    0x52525B, 0xFCA5A5, 0x6EE7B7, 0xFDE68A, 0x93C5FD, 0xC4B5FD, 0x67E8F9, 0xFAFAFA,
};

// Gives 0, 95, 135, 175, 215 and 255: the first step is wider than the others.
constexpr std::uint32_t cube_step(int k) { return k == 0 ? 0 : static_cast<std::uint32_t>(55 + 40 * k); }

// For 208, i is 192: red step 5, green step 32 % 6 = 2 and blue step 0 give 0xFF8700.
constexpr std::uint32_t compute_palette(int index) {
  if (index < 16) return kBase[static_cast<std::size_t>(index)];
  if (index < 232) {
    const int i = index - 16;
    return (cube_step(i / 36) << 16) | (cube_step((i / 6) % 6) << 8) | cube_step(i % 6);
  }
  // Runs from 8 at index 232 to 238 at 255, so the ramp holds neither pure black nor pure white.
  const auto grey = static_cast<std::uint32_t>(8 + 10 * (index - 232));
  return (grey << 16) | (grey << 8) | grey;
}

constexpr std::array<std::uint32_t, 256> kPalette = [] {
  std::array<std::uint32_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = compute_palette(i);
  return table;
}();

}  // namespace

std::uint32_t palette(std::uint8_t index) { return kPalette[index]; }

std::uint32_t resolve(Color c) {
  switch (c & kKindMask) {
    case kKindIndexed:
      return palette(static_cast<std::uint8_t>(c & 0xFF));
    case kKindRgb:
      return c & 0xFFFFFF;
    // A caller that resolves a background has to deal with the default colour first.
    default:
      return kDefaultForeground;
  }
}

}  // namespace term::color
