/*
 * Turns window points, wheel deltas, keystrokes and band presses into page coordinates or values
 * for the portal bridge. The functions keep no state and don't call one another, so they can be
 * used in any order. An empty result means the input gives the page or band nothing to do.
 */
#include "korvale-desktop/canvas/surface/portal_input/portal_pointer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace korvale_desktop::canvas::surface::portal_pointer {

namespace {

using bridge_wire::portal::PortalOp;
using bridge_wire::portal::ScrollDirection;

}  // namespace

std::optional<PagePoint> page_point(const app_core::canvas::Camera& camera, const app_core::Rect& node,
                                    std::uint32_t fw, std::uint32_t fh, float px, float py) {
  // The height below divides by fw, and a zero fh would make that height zero, which the result
  // divides by.
  if (fw == 0 || fh == 0) return std::nullopt;
  const float z = camera.zoom;
  const float left = (node.x - camera.x) * z + camera.screen_origin.x;
  const float width = node.width * z;
  const float top = (node.y - camera.y) * z + camera.screen_origin.y + kPageTop * z;
  // The picture's own height, whatever the node's: a wide page in a tall
  // node leaves an empty strip below it.
  const float height = width * static_cast<float>(fh) / static_cast<float>(fw);
  // Stands before the divisions by width and height; written as a negation so that a NaN width
  // ends here too.
  if (!(width > 0) || px < left || px > left + width || py < top || py > top + height) return std::nullopt;
  return PagePoint{(px - left) / width * static_cast<float>(fw), (py - top) / height * static_cast<float>(fh)};
}

std::optional<PortalOp::Scroll> wheel_scroll(gui::Point delta, bool in_lines, float scale) {
  const float per = in_lines ? kPagePixelsPerLine : scale;
  const float x = delta.x * per, y = delta.y * per;
  const float m = std::max(std::abs(x), std::abs(y));
  // Compared before rounding: 0.9 gives none although it would round to 1.
  if (!(m >= 1)) return std::nullopt;
  PortalOp::Scroll s;
  if (std::abs(y) >= std::abs(x)) {
    s.direction = y > 0 ? ScrollDirection::Up : ScrollDirection::Down;
  } else {
    s.direction = x > 0 ? ScrollDirection::Left : ScrollDirection::Right;
  }
  // A double holds the largest uint32 exactly, which a float can't. Casting a value beyond that
  // range is undefined, hence the cap.
  const double rounded = std::round(static_cast<double>(m));
  constexpr double kMost = std::numeric_limits<std::uint32_t>::max();
  s.pixels = rounded >= kMost ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
  return s;
}

std::optional<bridge_wire::portal::PortalKey> page_key(const gui::Keystroke& k) {
  struct Name {
    std::string_view ours;
    std::string_view page;
  };
  static constexpr Name kNames[] = {
      {"up", "ArrowUp"},     {"down", "ArrowDown"}, {"left", "ArrowLeft"},       {"right", "ArrowRight"},
      {"home", "Home"},      {"end", "End"},        {"pageup", "PageUp"},        {"pagedown", "PageDown"},
      {"tab", "Tab"},        {"enter", "Enter"},    {"space", "Space"},          {"escape", "Escape"},
      {"delete", "Delete"},  {"backspace", "Backspace"},
  };
  std::optional<std::string> name;
  for (const Name& n : kNames) {
    if (k.key == n.ours) name = std::string(n.page);
  }
  // A lone "f" is too short for this and passes as a letter below; "fx" fails on its second
  // character.
  const bool function_key = k.key.size() >= 2 && k.key.size() <= 3 && k.key[0] == 'f' &&
                            std::all_of(k.key.begin() + 1, k.key.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!name && function_key) name = "F" + k.key.substr(1);
  if (!name && k.key.size() == 1) name = k.key;
  if (!name) return std::nullopt;
  bridge_wire::portal::PortalKey key;
  key.key = std::move(*name);
  key.modifiers = {k.modifiers.alt, k.modifiers.control, k.modifiers.platform, k.modifiers.shift};
  return key;
}

std::optional<PortalOp> band_press(float x, std::size_t tabs) {
  if (tabs >= 2) {
    // With 3 tabs, x = 135.9 gives slot 2 and 136 gives slot 3, the one for a new tab. Left of 76,
    // control falls through to the buttons.
    const float from = x - 76;
    if (from >= 0) {
      const auto slot = static_cast<std::size_t>(std::floor(from / 20));
      if (slot < tabs) return PortalOp{PortalOp::TabSelect{static_cast<std::uint32_t>(slot)}};
      if (slot == tabs && tabs < 10) return PortalOp{PortalOp::TabNew{}};
    }
  }
  static constexpr const char* kScripts[] = {"history.back()", "history.forward()", "location.reload()"};
  // The bounds keep the index inside kScripts: 71.9 gives 65.9 / 22, cut to 2.
  if (x >= 6 && x < 6 + 3 * 22) {
    return PortalOp{PortalOp::Evaluate{kScripts[static_cast<int>((x - 6) / 22)]}};
  }
  return std::nullopt;
}

}  // namespace korvale_desktop::canvas::surface::portal_pointer
