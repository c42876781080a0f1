/*
 * Registers the bundled fonts with the app's text system and raises BUNDLED once that succeeds; a
 * refusal is logged and leaves the flag alone.
 */
#include "ui_kit/fonts.h"

#include <optional>
#include <string>

#include <spdlog/spdlog.h>

namespace ui_kit {

std::atomic<bool> BUNDLED{false};

void register_font_data(gui::App& app, std::span<const std::span<const std::byte>> fonts) {
  bool missing = false;
  // One empty file refuses the whole set.
  for (auto& f : fonts) missing |= f.empty();
  std::optional<std::string> refused;
  if (fonts.empty() || missing) {
    refused = "this build holds no font files";
  } else if (auto added = app.text_system().add_fonts(fonts); !added) {
    refused = added.error().text();
  }
  if (refused) {
    spdlog::warn("bundled fonts could not be registered ({}); using the platform font", *refused);
    return;
  }
  // Release order lets a thread that acquires true see the registration as done.
  BUNDLED.store(true, std::memory_order_release);
}

void register_fonts(gui::App& app) {
  auto fonts = bundled_fonts();
  register_font_data(app, fonts);
}

}  // namespace ui_kit
