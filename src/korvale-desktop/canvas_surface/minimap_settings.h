// The minimap's mode in the desktop's settings file: its one "minimap" key,
// read on first use and written back with every other key of the file
// kept as it stood, in its order. Until a settings store of the desktop's
// own takes over, this is all of settings.json the desktop writes.
//
//   MinimapSetting setting(state_dir / "settings.json");
//   auto changed = setting.set(MinimapMode::Off);  // the error text, if any
//
// UI thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app_core/canvas/canvas_minimap.h"

namespace korvale_desktop::canvas_surface {

class MinimapSetting {
 public:
  // Without a file the mode lives only in memory.
  explicit MinimapSetting(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

  // The mode in force: automatic when the file holds none or could not be
  // read.
  app_core::canvas::minimap::MinimapMode mode();

  // Sets the mode and saves it. When the file could not be read nothing
  // changes ("settings are not loaded: ..."), since writing would lose what
  // it holds; when the file could not be written the mode is still in
  // force for this run, and the error says so.
  std::expected<void, std::string> set(app_core::canvas::minimap::MinimapMode mode);

 private:
  // The file's settings, or why they could not be read.
  std::expected<void, std::string> load();

  std::optional<std::filesystem::path> file_;
  bool loaded_ = false;
  std::optional<std::string> load_error_;
  app_core::canvas::minimap::MinimapMode mode_ = app_core::canvas::minimap::MinimapMode::Auto;
};

}  // namespace korvale_desktop::canvas_surface
