#include "ui_kit/fonts.h"

#include <spdlog/spdlog.h>

namespace ui_kit {

std::atomic<bool> BUNDLED{false};

void register_font_data(gui::App& app, std::span<const std::span<const std::byte>> fonts) {
  std::expected<void, std::string> result;
  bool missing = false;
  for (auto& f : fonts) missing |= f.empty();
  if (fonts.empty() || missing) {
    result = std::unexpected("this build holds no font files");
  } else {
    result = app.text_system().add_fonts(fonts);
  }
  if (!result) {
    spdlog::warn("bundled fonts could not be registered ({}); using the platform font", result.error());
    return;
  }
  BUNDLED.store(true, std::memory_order_release);
}

void register_fonts(gui::App& app) {
  auto fonts = bundled_fonts();
  register_font_data(app, fonts);
}

}  // namespace ui_kit
