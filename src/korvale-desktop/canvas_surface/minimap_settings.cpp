/*
 * Keeps the minimap mode in memory, read from the settings file on first use; reading and changing
 * the mode both go through load(), which reads the file at most once.
 */
#include "korvale-desktop/canvas_surface/minimap_settings.h"

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas_surface/settings_file.h"
#include "platform/json/tree.h"

namespace korvale_desktop::canvas_surface {

namespace minimap = app_core::canvas::minimap;

namespace {

constexpr const char* kLog = "korvale_desktop::canvas_view";
constexpr const char* kKey = "minimap";

}  // namespace

std::expected<void, std::string> MinimapSetting::load() {
  // A failed read is remembered too: later calls return the same error without trying the file
  // again.
  if (loaded_) return load_error_ ? std::unexpected(*load_error_) : std::expected<void, std::string>{};
  loaded_ = true;
  if (!file_) return {};
  auto settings = settings_file::read(*file_);
  if (!settings) {
    load_error_ = settings.error();
    diag::warn(kLog, "settings not loaded", {{"error", *load_error_}});
    return std::unexpected(*load_error_);
  }
  // A missing or non-string entry is no error; the mode stays as it was.
  if (auto it = settings->find(kKey); it != settings->end() && it->is_string()) {
    mode_ = minimap::read_mode(it->get<std::string>());
  }
  return {};
}

minimap::MinimapMode MinimapSetting::mode() {
  (void)load();
  return mode_;
}

std::expected<void, std::string> MinimapSetting::set(minimap::MinimapMode mode) {
  // After a failed load the change is refused before the mode or the file is touched.
  if (auto loaded = load(); !loaded) return std::unexpected(fmt::format("settings are not loaded: {}", loaded.error()));
  // Set before saving, so a failed write still leaves the new mode in force.
  mode_ = mode;
  if (!file_) return {};
  // Read afresh, so that what others wrote since the start is kept too.
  auto done = settings_file::update(
      *file_, [&](json::Tree& settings) { settings[kKey] = std::string(minimap::mode_text(mode)); });
  if (!done) diag::warn(kLog, "minimap mode not saved", {{"error", done.error()}});
  return done;
}

}  // namespace korvale_desktop::canvas_surface
