/*
 * Turns one keystroke into at most one editing step and touches no state, so carrying out the step
 * is left to the caller. Command with a single character is settled entirely in the switch, and
 * the named keys are matched after it. An empty result means the press is not taken here, as with
 * a plain "a".
 */
#include "korvale-desktop/canvas/notes/in_place_edit/edit_keys.h"

namespace korvale_desktop::canvas::edit {

std::optional<KeyAction> key_action(const gui::Keystroke& key) {
  const auto& m = key.modifiers;
  const bool command = m.control || m.platform;
  const bool shift = m.shift;
  const std::string& k = key.key;
  // Shift is passed on with each step, even where it also picks the step: Ctrl+Shift+Z gives Redo
  // with extend set.
  auto step = [&](KeyStep s) { return std::optional(KeyAction{s, shift}); };
  // The length test keeps named keys such as "home" out of the switch, so that command can change
  // their meaning further down.
  if (command && k.size() == 1) {
    switch (k[0]) {
      case 'c':
        // Ctrl+Shift+C belongs to the key bindings.
        if (shift) return std::nullopt;
        return step(KeyStep::Copy);
      case 's':
        return step(KeyStep::Save);
      case 'v':
        return step(KeyStep::Paste);
      case 'x':
        return step(KeyStep::Cut);
      case 'y':
        return step(KeyStep::Redo);
      case 'z':
        return step(shift ? KeyStep::Redo : KeyStep::Undo);
      case 'a':
        return step(KeyStep::SelectAll);
      default:
        return std::nullopt;
    }
  }
  if (k == "up") return step(KeyStep::Up);
  if (k == "down") return step(KeyStep::Down);
  if (k == "tab") {
    // Refused before shift is looked at, so command with Tab neither indents nor outdents.
    if (command) return std::nullopt;
    return step(shift ? KeyStep::Outdent : KeyStep::Indent);
  }
  if (k == "home") return step(command ? KeyStep::TextStart : KeyStep::LineStart);
  if (k == "end") return step(command ? KeyStep::TextEnd : KeyStep::LineEnd);
  if (k == "left") return step(command ? KeyStep::WordLeft : KeyStep::Left);
  if (k == "right") return step(command ? KeyStep::WordRight : KeyStep::Right);
  if (k == "enter") {
    // Control+Enter and Alt+Enter are the key bindings'.
    if (command || m.alt) return std::nullopt;
    return step(KeyStep::Newline);
  }
  if (k == "escape") return step(KeyStep::Leave);
  if (k == "pageup") return step(KeyStep::PageUp);
  if (k == "pagedown") return step(KeyStep::PageDown);
  if (k == "delete") return step(command ? KeyStep::DeleteWordForward : KeyStep::Delete);
  if (k == "backspace") return step(command ? KeyStep::DeleteWordBack : KeyStep::Backspace);
  return std::nullopt;
}

}  // namespace korvale_desktop::canvas::edit
