#include "korvale-desktop/canvas_surface/minimap_settings.h"

#include <fmt/format.h>

#include "diag/logging.h"
#include "platform/json/tree.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvale_desktop::canvas_surface {

namespace minimap = app_core::canvas::minimap;

namespace {

constexpr const char* kLog = "korvale_desktop::canvas_view";
constexpr const char* kKey = "minimap";

// The settings as a JSON object: empty when the file does not exist.
std::expected<json::Tree, std::string> read_settings(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  if (!bytes) return std::unexpected(fmt::format("{} could not be read: {}", file.filename().string(), bytes.error().text()));
  if (!*bytes) return json::Tree::object();
  auto tree = json::parse_tree(**bytes);
  if (!tree) {
    return std::unexpected(fmt::format("{} could not be read: {}", file.filename().string(), tree.error().text()));
  }
  if (!tree->is_object()) return std::unexpected(fmt::format("{} does not hold an object", file.filename().string()));
  return std::move(*tree);
}

}  // namespace

std::expected<void, std::string> MinimapSetting::load() {
  if (loaded_) return load_error_ ? std::unexpected(*load_error_) : std::expected<void, std::string>{};
  loaded_ = true;
  if (!file_) return {};
  auto settings = read_settings(*file_);
  if (!settings) {
    load_error_ = settings.error();
    diag::warn(kLog, "settings not loaded", {{"error", *load_error_}});
    return std::unexpected(*load_error_);
  }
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
  if (auto loaded = load(); !loaded) return std::unexpected(fmt::format("settings are not loaded: {}", loaded.error()));
  mode_ = mode;
  if (!file_) return {};
  // Read afresh, so that what others wrote since the start is kept too.
  auto settings = read_settings(*file_);
  std::expected<void, std::string> done;
  if (!settings) {
    done = std::unexpected(settings.error());
  } else {
    (*settings)[kKey] = std::string(minimap::mode_text(mode));
    auto text = json::write_pretty(*settings);
    if (!text) {
      done = std::unexpected(text.error().text());
    } else if (auto written = sys::write_private(*file_, *text + "\n"); !written) {
      done = std::unexpected(fmt::format("{} could not be written: {}", file_->filename().string(), written.error().text()));
    }
  }
  if (!done) diag::warn(kLog, "minimap mode not saved", {{"error", done.error()}});
  return done;
}

}  // namespace korvale_desktop::canvas_surface
