// The 46 colour tokens of one appearance, and the two built-in palettes.
#pragma once

#include <array>
#include <string_view>

#include "ui_tokens/color.h"

namespace ui_tokens {

struct Palette {
  Color canvas, sunken, terminal, base, raised, overlay;
  Color text, text_secondary, text_muted, text_faint, text_disabled, text_inverse;
  Color accent, accent_on, accent_soft_on;
  Color primary_fill, primary_on, primary_subtle_on;
  Color success_fill, success_on, success_subtle_on;
  Color info_fill, info_on, info_subtle_on;
  Color warning_fill, warning_on, warning_subtle_on;
  Color danger_fill, danger_on, danger_subtle_on;
  Color neutral_fill, neutral_on, neutral_subtle_on;
  Color violet, cyan;
  Color wire_peer, wire_context, wire_portal;
  Color tint, hover, active, border, input, disabled_fill, separation, scrim;

  static Palette dark();
  static Palette light();

  // Stores the colour under the token of that exact name; false when no
  // token has it.
  bool set(std::string_view token, Color color);
  // The colour of a token, or nothing for an unknown name.
  const Color* get(std::string_view token) const;

  friend bool operator==(const Palette&, const Palette&) = default;
};

struct TokenInfo {
  std::string_view name;
  Color Palette::*field;
};
// Every token in field order.
const std::array<TokenInfo, 46>& tokens();

}  // namespace ui_tokens
