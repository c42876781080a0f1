// The program's own icon, built in (a 128 x 128 RGBA PNG), for the main
// window's title bar and the window list.
#pragma once

#include <memory>
#include <span>

#include "platform/gui/image.h"

namespace korvale_desktop::workbench::window {

// The built-in PNG's bytes.
std::span<const unsigned char> window_icon_png();

// The icon decoded; none, with a warning logged, when it does not decode.
std::shared_ptr<const gui::Image> window_icon(std::span<const unsigned char> png = window_icon_png());

}  // namespace korvale_desktop::workbench::window
