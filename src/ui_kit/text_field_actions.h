// The keyboard side of the text field: 22 actions without data, named
// "text_field::<Type>", answered while the field has focus.
#pragma once

#include "platform/gui/action.h"
#include "platform/gui/window.h"

namespace ui_kit {
GUI_ACTION(text_field, Backspace, "Delete the selection or the character before the caret.")
GUI_ACTION(text_field, Delete, "Delete the selection or the character after the caret.")
GUI_ACTION(text_field, DeleteWordBack, "Delete the selection or the word before the caret.")
GUI_ACTION(text_field, Left, "Move the caret one character left.")
GUI_ACTION(text_field, Right, "Move the caret one character right.")
GUI_ACTION(text_field, SelectLeft, "Extend the selection one character left.")
GUI_ACTION(text_field, SelectRight, "Extend the selection one character right.")
GUI_ACTION(text_field, WordLeft, "Move the caret to the start of the word.")
GUI_ACTION(text_field, WordRight, "Move the caret to the end of the word.")
GUI_ACTION(text_field, SelectWordLeft, "Extend the selection to the start of the word.")
GUI_ACTION(text_field, SelectWordRight, "Extend the selection to the end of the word.")
GUI_ACTION(text_field, Home, "Move the caret to the start.")
GUI_ACTION(text_field, End, "Move the caret to the end.")
GUI_ACTION(text_field, SelectHome, "Extend the selection to the start.")
GUI_ACTION(text_field, SelectEnd, "Extend the selection to the end.")
GUI_ACTION(text_field, SelectAll, "Select the whole text.")
GUI_ACTION(text_field, Copy, "Copy the selection.")
GUI_ACTION(text_field, Cut, "Cut the selection.")
GUI_ACTION(text_field, Paste, "Paste the clipboard's text.")
GUI_ACTION(text_field, Submit, "Submit the text.")
GUI_ACTION(text_field, SubmitAlt, "Submit the text the other way.")
GUI_ACTION(text_field, Cancel, "Cancel the edit.")
}  // namespace ui_kit

namespace ui_kit::text_field {

class TextField;
// Registers the field's handler of every action on its element.
void add_action_handlers(gui::Block& element, gui::Cx<TextField>& cx);

}  // namespace ui_kit::text_field
