/*
 * Looks icons up in the one static table behind icon_data(), either with the enumerator as an
 * index or by a linear scan on the path. An icon element carries only its path, and the source set
 * by Assets::install turns that path into bytes through load.
 */
#include "ui_kit/icon.h"

#include <algorithm>

namespace ui_kit::icon {

std::string_view path(Icon icon) { return icon_data()[static_cast<size_t>(icon)].path; }

std::span<const std::byte> bytes(Icon icon) {
  return std::as_bytes(std::span(icon_data()[static_cast<size_t>(icon)].svg));
}

std::vector<std::string_view> Assets::list(std::string_view prefix) {
  std::vector<std::string_view> out;
  for (auto& d : icon_data()) {
    if (d.path.starts_with(prefix)) out.push_back(d.path);
  }
  return out;
}

std::optional<std::span<const std::byte>> Assets::load(std::string_view p) {
  for (auto& d : icon_data()) {
    if (d.path == p) return std::as_bytes(std::span(d.svg));
  }
  return std::nullopt;
}

void Assets::install(gui::App& app) {
  app.set_assets([](std::string_view p) { return Assets::load(p); });
}

// Codes outside 0 to 3 are clamped first, so -1 gives 16 and 7 gives 28.
float size_px(int size_code) { return 16.f + 4.f * static_cast<float>(std::clamp(size_code, 0, 3)); }

gui::Block icon(Icon which, int size_code, gui::Hsla color) {
  float px = size_px(size_code);
  gui::Block b = gui::svg(std::string(path(which)));
  b.size(px).flex_none().text_color(color);
  return b;
}

}  // namespace ui_kit::icon
