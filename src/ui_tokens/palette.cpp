/*
 * Binds each colour's name to its field and holds the built-in dark and light values. Access by
 * name goes through the one table that tokens() returns: set and get scan it for an equal name,
 * then reach the field of their own palette through the row's member pointer. The built-in
 * palettes bypass the table and fill the fields by position, so names, values and the field order
 * in the struct must be kept in step by hand.
 */
#include "ui_tokens/palette.h"

namespace ui_tokens {

const std::array<TokenInfo, 46>& tokens() {
  // Built on the first call and shared afterwards. The size is fixed: a row too many does not
  // compile, but a row too few would leave a last entry with a null member pointer.
  static const std::array<TokenInfo, 46> all = {{
      {"canvas", &Palette::canvas},
      {"sunken", &Palette::sunken},
      {"terminal", &Palette::terminal},
      {"base", &Palette::base},
      {"raised", &Palette::raised},
      {"overlay", &Palette::overlay},
      {"text", &Palette::text},
      {"text_secondary", &Palette::text_secondary},
      {"text_muted", &Palette::text_muted},
      {"text_faint", &Palette::text_faint},
      {"text_disabled", &Palette::text_disabled},
      {"text_inverse", &Palette::text_inverse},
      {"accent", &Palette::accent},
      {"accent_on", &Palette::accent_on},
      {"accent_soft_on", &Palette::accent_soft_on},
      {"primary_fill", &Palette::primary_fill},
      {"primary_on", &Palette::primary_on},
      {"primary_subtle_on", &Palette::primary_subtle_on},
      {"success_fill", &Palette::success_fill},
      {"success_on", &Palette::success_on},
      {"success_subtle_on", &Palette::success_subtle_on},
      {"info_fill", &Palette::info_fill},
      {"info_on", &Palette::info_on},
      {"info_subtle_on", &Palette::info_subtle_on},
      {"warning_fill", &Palette::warning_fill},
      {"warning_on", &Palette::warning_on},
      {"warning_subtle_on", &Palette::warning_subtle_on},
      {"danger_fill", &Palette::danger_fill},
      {"danger_on", &Palette::danger_on},
      {"danger_subtle_on", &Palette::danger_subtle_on},
      {"neutral_fill", &Palette::neutral_fill},
      {"neutral_on", &Palette::neutral_on},
      {"neutral_subtle_on", &Palette::neutral_subtle_on},
      {"violet", &Palette::violet},
      {"cyan", &Palette::cyan},
      {"wire_peer", &Palette::wire_peer},
      {"wire_context", &Palette::wire_context},
      {"wire_portal", &Palette::wire_portal},
      {"tint", &Palette::tint},
      {"hover", &Palette::hover},
      {"active", &Palette::active},
      {"border", &Palette::border},
      {"input", &Palette::input},
      {"disabled_fill", &Palette::disabled_fill},
      {"separation", &Palette::separation},
      {"scrim", &Palette::scrim},
  }};
  return all;
}

Palette Palette::dark() {
  // Values are taken in the declaration order of the fields. All fields have the same type, so a
  // value out of place compiles and merely colours the wrong token, and a value left out at the
  // end becomes 0, fully transparent black.
  return Palette{
      0x09090bff, 0x0e0e11ff, 0x0b0b0dff, 0x141418ff, 0x1a1a1fff, 0x212127ff,  // surfaces
      0xfafafaff, 0xc2c2cbff, 0xa6a6b2ff, 0x8a8a94ff, 0x5a5a65ff, 0x141418ff,  // text
      0xa99cf5ff, 0x14121fff, 0xc2b8faff,                                      // accent
      0xe8e8ecff, 0x141418ff, 0xe8e8ecff,                                      // primary
      0x34d399ff, 0x0a1a14ff, 0x00d492ff,                                      // success
      0x26262dff, 0xc2c2cbff, 0xa6a6b2ff,                                      // info
      0xfbbf24ff, 0x1a1205ff, 0xffb900ff,                                      // warning
      0xf87171ff, 0x1f0d0dff, 0xff6467ff,                                      // danger
      0x1f1f25ff, 0xfafafaff, 0xa6a6b2ff,                                      // neutral
      0xa78bfaff, 0x22d3eeff,                                                  // hues
      0x60a5faff, 0x6e6e78ff, 0x22d3eeff,                                      // wires
      0xffffffff, 0xffffff0d, 0xffffff14, 0xffffff14, 0x0b0b0eff, 0x26262dff, 0xffffff0a, 0x05070a99,
  };
}

Palette Palette::light() {
  // Same order as in dark(). The tint is black here and white there, and hover, active and border
  // are that tint at a low alpha, such as 0x0000000a, so they shade whatever lies below. The
  // terminal, violet and cyan values are the same in both.
  return Palette{
      0xebebefff, 0xf2f2f5ff, 0x0b0b0dff, 0xf8f8faff, 0xfcfcfdff, 0xffffffff,  // surfaces
      0x16161aff, 0x3a3a44ff, 0x4e4e59ff, 0x646470ff, 0xa0a0abff, 0xfafafaff,  // text
      0x5a48c0ff, 0xffffffff, 0x4a39adff,                                      // accent
      0x1f1f26ff, 0xfafafaff, 0x1f1f26ff,                                      // primary
      0x047857ff, 0xffffffff, 0x007a55ff,                                      // success
      0xe4e4e9ff, 0x3a3a44ff, 0x4e4e59ff,                                      // info
      0xb45309ff, 0xffffffff, 0xb04800ff,                                      // warning
      0xdc2626ff, 0xffffffff, 0xc10007ff,                                      // danger
      0xe9e9eeff, 0x16161aff, 0x4e4e59ff,                                      // neutral
      0xa78bfaff, 0x22d3eeff,                                                  // hues
      0x2563ebff, 0x7c7c85ff, 0x0e7490ff,                                      // wires
      0x000000ff, 0x0000000a, 0x00000012, 0x00000014, 0xeeeef2ff, 0xe4e4e9ff, 0x0000000d, 0x1a191799,
  };
}

bool Palette::set(std::string_view token, Color color) {
  for (auto& t : tokens()) {
    if (t.name == token) {
      // The row holds no colour itself, so only this palette changes.
      this->*t.field = color;
      return true;
    }
  }
  return false;
}

const Color* Palette::get(std::string_view token) const {
  for (auto& t : tokens()) {
    // Points into this palette: it shows later changes and is valid only while the palette lives.
    if (t.name == token) return &(this->*t.field);
  }
  return nullptr;
}

}  // namespace ui_tokens
