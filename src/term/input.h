#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "term/modes.h"

namespace term::input {

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the Super (Command) key
  bool function = false;  // not used for encoding
};

// A key press as the UI reports it: the key's name ("a", "enter", "up",
// "f5", ...), the text it types with the current modifiers and layout, and
// the modifiers.
struct Keystroke {
  std::string key;
  std::optional<std::string> key_char;
  Modifiers modifiers;
};

// The bytes a key press sends to the program; none for keys that send
// nothing. Only `modes.app_cursor` is read.
std::optional<std::string> encode_key(const Keystroke& keystroke, const Modes& modes);

// One wheel step over the cell at 0-based (row, column) as a mouse report;
// none when the program asked for no reports or the position cannot be
// encoded.
std::optional<std::string> encode_wheel(bool up, std::uint16_t row, std::uint16_t column, const Modes& modes);

// The xterm modifier parameter: 1 + shift + 2 alt + 4 control.
int modifier_param(const Modifiers& modifiers);

// ESC in front of the bytes when alt is held.
std::string with_alt(bool alt, std::string bytes);
// Cursor-key form: SS3 F (plain, ss3), CSI F (plain) or CSI 1 ; m F.
std::string csi_final(const Keystroke& keystroke, bool ss3, char final);
// Tilde form: CSI n ~ or CSI n ; m ~.
std::string csi_tilde(const Keystroke& keystroke, int number);

}  // namespace term::input
