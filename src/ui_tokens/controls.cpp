/*
 * Maps a variant and a state to colours of the palette, settling the disabled state first so that
 * the code after it deals only with enabled controls.
 */
#include "ui_tokens/controls.h"

namespace ui_tokens {

ControlColors control_colors(const Palette& p, ControlVariant variant, ControlState state) {
  constexpr float kHover = 26.f / 255.f, kPressed = 46.f / 255.f;
  if (state == ControlState::Disabled) {
    if (variant == ControlVariant::Ghost) return {std::nullopt, std::nullopt, p.text_disabled};
    return {p.disabled_fill, std::nullopt, p.text_disabled};
  }
  // Hover and press move the fill towards the tint: with a white tint, pressing turns 0xe8e8ecff
  // into 0xececefff. The mixed fill is opaque, and the text colour stays.
  auto filled = [&](Color fill, Color on) -> ControlColors {
    switch (state) {
      case ControlState::Hover:
        return {mix(fill, p.tint, kHover), std::nullopt, on};
      case ControlState::Pressed:
        return {mix(fill, p.tint, kPressed), std::nullopt, on};
      default:
        return {fill, std::nullopt, on};
    }
  };
  switch (variant) {
    case ControlVariant::Primary:
      return filled(p.primary_fill, p.primary_on);
    case ControlVariant::Danger:
      return filled(p.danger_fill, p.danger_on);
    case ControlVariant::Secondary: {
      // These are alphas of the tint, so the fill stays translucent and takes on what is behind
      // it.
      uint8_t a = state == ControlState::Hover ? 0x1f : state == ControlState::Pressed ? 0x2e : 0x0f;
      return {with_alpha(p.tint, a), p.border, p.text};
    }
    case ControlVariant::Ghost:
      switch (state) {
        case ControlState::Hover:
          return {p.hover, std::nullopt, p.text};
        case ControlState::Pressed:
          return {p.active, std::nullopt, p.text};
        default:
          return {std::nullopt, std::nullopt, p.text_secondary};
      }
  }
  return {};
}

}  // namespace ui_tokens
