// The canvas's side of the minimap mode: the mode in force and its change,
// both through the desktop's settings store (the process's override first,
// then the stored mode).
//
//   MinimapSetting setting;
//   auto changed = setting.set(MinimapMode::Off);  // the error text, if any
#pragma once

#include <expected>
#include <string>

#include "app_core/canvas/canvas_minimap.h"

namespace korvale_desktop::canvas_surface {

class MinimapSetting {
 public:
  // The mode in force: automatic until the settings are loaded.
  app_core::canvas::minimap::MinimapMode mode();

  // Sets the mode and saves it; when the file could not be written the mode
  // is still in force for this run, and the error says so.
  std::expected<void, std::string> set(app_core::canvas::minimap::MinimapMode mode);
};

}  // namespace korvale_desktop::canvas_surface
