// The canvas's side of the minimap mode: the mode in force and its change,
// both through the desktop's settings store (its override first, then the
// stored mode).
//
//   MinimapSetting setting{store};
//   auto changed = setting.set(MinimapMode::Off);  // the error text, if any
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app_core/canvas/canvas_minimap.h"

namespace korvale_desktop::desk::settings {
class Store;
}

namespace korvale_desktop::canvas::surface {

class MinimapSetting {
 public:
  // None: no store, the mode is automatic and changes are not kept.
  explicit MinimapSetting(std::shared_ptr<desk::settings::Store> store = nullptr) : store_(std::move(store)) {}

  // The mode in force: automatic until the settings are loaded.
  app_core::canvas::minimap::MinimapMode mode();

  // Sets the mode and saves it; when the file could not be written the mode
  // is still in force for this run, and the error says so.
  std::expected<void, std::string> set(app_core::canvas::minimap::MinimapMode mode);

 private:
  std::shared_ptr<desk::settings::Store> store_;
};

}  // namespace korvale_desktop::canvas::surface
