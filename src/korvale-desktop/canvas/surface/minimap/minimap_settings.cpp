/*
 * Reads and changes the minimap mode through a settings store that may be absent; without one the
 * mode is Auto and each change fails. Failed changes are logged and their text returned.
 */
#include "korvale-desktop/canvas/surface/minimap/minimap_settings.h"

#include "diag/logging.h"
#include "korvale-desktop/desk/settings/settings.h"

namespace korvale_desktop::canvas::surface {

namespace minimap = app_core::canvas::minimap;

namespace {
constexpr const char* kLog = "korvale_desktop::canvas_view";
}  // namespace

minimap::MinimapMode MinimapSetting::mode() { return store_ ? store_->minimap() : minimap::MinimapMode::Auto; }

std::expected<void, std::string> MinimapSetting::set(minimap::MinimapMode mode) {
  // Begins as the failure for a missing store, so that case reaches the same warning below.
  std::expected<void, std::string> done = std::unexpected(std::string("settings are not loaded"));
  if (store_) {
    auto saved = store_->set_minimap(mode);
    done = saved ? std::expected<void, std::string>() : std::unexpected(saved.error().text());
  }
  if (!done) diag::warn(kLog, "minimap mode not saved", {{"error", done.error()}});
  return done;
}

}  // namespace korvale_desktop::canvas::surface
