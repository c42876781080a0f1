#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui_tokens/palette.h"

// The colour choices of the note defaults: six palette colours and none.
namespace korvale_desktop::workbench::settings {

struct Swatch {
  std::string name;                      // "blue", …, "none"
  std::optional<ui_tokens::Color> fill;  // none for "none"
  std::optional<std::string> value;      // what the note default stores: "#rrggbb", or null
};

// blue, green, amber, red, violet, cyan, none, in this order.
std::vector<Swatch> swatches(const ui_tokens::Palette& palette);

// "#rrggbb" of the colour, lower case, without its alpha.
std::string hex_rgb(ui_tokens::Color colour);

}  // namespace korvale_desktop::workbench::settings
