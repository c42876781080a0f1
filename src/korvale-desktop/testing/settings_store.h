// The settings store for tests. The store is process-wide and set once per
// run; tests share one process, so each test that needs a loaded store
// installs its own for its temporary folder and removes it at the end.
//
//   testing::ScopedSettings settings(dir.path());  // loaded from dir/settings.json
//   ... settings::get(), settings::update(...) ...
#pragma once

#include <filesystem>
#include <optional>

#include "korvale-desktop/settings/settings.h"

namespace korvale_desktop::testing {

// Replaces whatever store is installed with one read afresh from the state
// root, as start-up's load would.
void reload_settings(const std::filesystem::path& state_root);

// Back to "not loaded", without the minimap override.
void unload_settings();

// Fills (or, with none, empties) the process's minimap override.
void set_minimap_override(std::optional<settings::MinimapMode> mode);

class ScopedSettings {
 public:
  explicit ScopedSettings(const std::filesystem::path& state_root) { reload_settings(state_root); }
  ~ScopedSettings() { unload_settings(); }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
};

}  // namespace korvale_desktop::testing
