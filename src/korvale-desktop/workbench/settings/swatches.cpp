/*
 * Builds the note colour choices from the palette, pairing each fill with the hex text a note
 * default stores.
 */
#include "korvale-desktop/workbench/settings/swatches.h"

#include <fmt/format.h>

namespace korvale_desktop::workbench::settings {

// Alpha is the lowest byte: 0x0012CDFF shifts to 0x12CD, and the padding to six digits gives
// "#0012cd".
std::string hex_rgb(ui_tokens::Color colour) { return fmt::format("#{:06x}", colour >> 8); }

std::vector<Swatch> swatches(const ui_tokens::Palette& p) {
  std::vector<Swatch> out;
  const auto named = [&](const char* name, ui_tokens::Color c) { out.push_back({name, c, hex_rgb(c)}); };
  named("blue", p.wire_peer);
  named("green", p.success_fill);
  named("amber", p.warning_fill);
  named("red", p.danger_fill);
  named("violet", p.violet);
  named("cyan", p.cyan);
  out.push_back({"none", std::nullopt, std::nullopt});
  return out;
}

}  // namespace korvale_desktop::workbench::settings
