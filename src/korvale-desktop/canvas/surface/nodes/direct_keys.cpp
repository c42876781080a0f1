/*
 * Sorts a key press by its modifiers first and by an exact name lookup last.
 */
#include "korvale-desktop/canvas/surface/nodes/direct_keys.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace korvale_desktop::canvas::surface::nodes {

bool takes_key_directly(const gui::Keystroke& k) {
  // Tested first, so Super wins over the other modifiers: Ctrl+Super+C returns false.
  if (k.modifiers.platform) return false;
  if (k.modifiers.control || k.modifiers.alt) return true;
  static constexpr std::array<std::string_view, 26> kNamed = {
      "up",    "down",   "left",   "right",  "home",      "end", "pageup", "pagedown", "tab",
      "enter", "escape", "insert", "delete", "backspace", "f1",  "f2",     "f3",       "f4",
      "f5",    "f6",     "f7",     "f8",     "f9",        "f10", "f11",    "f12"};
  // Shift is not consulted: Shift+Tab is taken, while a plain or shifted "a" is not.
  return std::find(kNamed.begin(), kNamed.end(), k.key) != kNamed.end();
}

}  // namespace korvale_desktop::canvas::surface::nodes
