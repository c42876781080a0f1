// The program's own fonts (Archivo and IBM Plex) and their registration.
// Builds without the font files run on DejaVu.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "platform/gui/app.h"

namespace ui_kit {

// True once the six bundled fonts are registered; never goes back.
extern std::atomic<bool> BUNDLED;

// The six font files in registration order: Archivo SemiBold, IBM Plex Sans
// Regular, Medium and SemiBold, IBM Plex Mono Regular and Medium. Empty
// spans in a build without them.
std::array<std::span<const std::byte>, 6> bundled_fonts();

// Hands the six fonts to the text system in one call. On failure logs
// "bundled fonts could not be registered (...); using the platform font"
// and returns normally; text then uses DejaVu.
void register_fonts(gui::App& app);
// The same with given font data (tests).
void register_font_data(gui::App& app, std::span<const std::span<const std::byte>> fonts);

}  // namespace ui_kit
