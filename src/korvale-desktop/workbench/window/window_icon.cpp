/*
 * Decodes PNG bytes into an image for the window, treating a failure as a warning and a null
 * result, so a bad picture never stops the start.
 */
#include "korvale-desktop/workbench/window/window_icon.h"

#include <fmt/format.h>

#include "diag/logging.h"
#include "platform/gui/rasterizer.h"

namespace korvale_desktop::workbench::window {

std::shared_ptr<const gui::Image> window_icon(std::span<const unsigned char> png) {
  auto decoded = gui::decode_image(png);
  if (!decoded) {
    diag::warn("window",
               fmt::format("the window icon did not decode, so the desktop shows its own: {}", decoded.error().text()));
    return nullptr;
  }
  return *decoded;
}

}  // namespace korvale_desktop::workbench::window
