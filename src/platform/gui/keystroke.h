// Keystrokes as written in bindings: modifiers, then the key ("ctrl-shift-p",
// "secondary--" is Ctrl with the key "-").
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/gui/error.h"

namespace gui {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the Super key ("cmd")
  bool function = false;
  bool any() const { return control || alt || shift || platform || function; }
  // "secondary" is the modifier the platform uses for shortcuts: Ctrl here.
  bool secondary() const { return control; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Keystroke {
  Modifiers modifiers;
  std::string key;       // lower-case key name: "a", "tab", "pageup", "f5", "-"
  std::string key_char;  // the character typed, if any

  static std::expected<Keystroke, Error> parse(std::string_view text);
  bool matches(const Keystroke& pressed) const { return key == pressed.key && modifiers == pressed.modifiers; }
  std::string to_string() const;
};

}  // namespace gui
