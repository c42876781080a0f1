/*
 * Swaps the process-wide settings store and the minimap override, each under its own cell's mutex.
 * Loading leaves the override alone, while unloading clears both.
 */
#include "korvale-desktop/testing/settings_store.h"

#include <mutex>

#include "korvale-desktop/settings/internal/store.h"

namespace korvale_desktop::testing {

void reload_settings(const std::filesystem::path& state_root) {
  settings::internal::Store read = settings::internal::read_store(state_root);
  auto& cell = settings::internal::store_cell();
  std::lock_guard guard(cell.mutex);
  cell.store = std::move(read);
}

void unload_settings() {
  // Done before the store's lock is taken, so the two mutexes are not held together.
  set_minimap_override(std::nullopt);
  auto& cell = settings::internal::store_cell();
  std::lock_guard guard(cell.mutex);
  cell.store.reset();
}

void set_minimap_override(std::optional<settings::MinimapMode> mode) {
  auto& cell = settings::internal::override_cell();
  std::lock_guard guard(cell.mutex);
  cell.mode = mode;
}

}  // namespace korvale_desktop::testing
