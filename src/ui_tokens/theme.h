// The theme: both palettes, the radii and the mode, with the user's
// overrides from theme.json. A bad file never stops the program: each
// problem becomes one line in `problems` and the default stands in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ui_tokens/palette.h"
#include "ui_tokens/radii.h"

namespace ui_tokens {

enum class ThemeMode {
  System,
  Dark,
  Light
};

struct Theme {
  ThemeMode mode = ThemeMode::System;
  Palette dark = Palette::dark();
  Palette light = Palette::light();
  Radii radii;
  std::vector<std::string> problems;

  // A missing file gives the default theme with no problems.
  static Theme load(const std::filesystem::path& path);
  static Theme parse(std::string_view text);

  // The palette the main window shows: the mode's, or under System the one
  // matching the window's appearance.
  const Palette& active_palette(bool appearance_is_dark) const;
};

// Start-up: logs each problem ("theme: ...") at warning level and publishes
// the theme's radii, warning when something read them first.
void apply_at_startup(const Theme& theme);

}  // namespace ui_tokens
