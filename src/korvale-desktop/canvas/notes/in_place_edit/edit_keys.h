// The keys of a note or project file edited in place: which press does
// what. Control and the Super key are alike the command modifier. Keys
// that map to nothing are left to the key bindings and the input method
// (printable text comes as text input).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gui/keystroke.h"

namespace korvale_desktop::canvas::edit {

enum class KeyStep : std::uint8_t {
  Copy,
  Save,
  Paste,
  Cut,
  Redo,
  Undo,
  SelectAll,
  Up,
  Down,
  Indent,
  Outdent,
  TextStart,
  LineStart,
  TextEnd,
  LineEnd,
  WordLeft,
  Left,
  WordRight,
  Right,
  Newline,
  Leave,
  PageUp,
  PageDown,
  DeleteWordForward,
  Delete,
  DeleteWordBack,
  Backspace,
};

struct KeyAction {
  KeyStep step = KeyStep::Copy;
  bool extend = false;  // Shift extends the selection
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

std::optional<KeyAction> key_action(const gui::Keystroke& key);

}  // namespace korvale_desktop::canvas::edit
