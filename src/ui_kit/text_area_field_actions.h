// The keyboard side of the text area field: 32 actions without data, named
// "text_area_field::<Type>", answered while the field has focus.
#pragma once

#include "platform/gui/action.h"
#include "platform/gui/window.h"

namespace ui_kit {
// The macro is used in ui_kit with text_area_field as its first argument, and the types land in
// ui_kit::text_area_field, where add_action_handlers names them unqualified. A new action takes
// three steps: a line here, a handler in add_action_handlers and, if it should have a key, an
// entry in bind_keys. The descriptions give the usual effect; with list_keys on, Up, Down, Submit
// and Cancel send the owner a ListKey event instead.
GUI_ACTION(text_area_field, Left, "Move the caret one character left.")
GUI_ACTION(text_area_field, Right, "Move the caret one character right.")
GUI_ACTION(text_area_field, SelectLeft, "Extend the selection one character left.")
GUI_ACTION(text_area_field, SelectRight, "Extend the selection one character right.")
GUI_ACTION(text_area_field, WordLeft, "Move the caret to the start of the word.")
GUI_ACTION(text_area_field, WordRight, "Move the caret to the end of the word.")
GUI_ACTION(text_area_field, SelectWordLeft, "Extend the selection to the start of the word.")
GUI_ACTION(text_area_field, SelectWordRight, "Extend the selection to the end of the word.")
GUI_ACTION(text_area_field, Up, "Move the caret one row up.")
GUI_ACTION(text_area_field, Down, "Move the caret one row down.")
GUI_ACTION(text_area_field, SelectUp, "Extend the selection one row up.")
GUI_ACTION(text_area_field, SelectDown, "Extend the selection one row down.")
GUI_ACTION(text_area_field, Home, "Move the caret to the line's first character, or its start.")
GUI_ACTION(text_area_field, End, "Move the caret to the end of the line.")
GUI_ACTION(text_area_field, SelectHome, "Extend the selection to the line's first character, or its start.")
GUI_ACTION(text_area_field, SelectEnd, "Extend the selection to the end of the line.")
GUI_ACTION(text_area_field, DocStart, "Move the caret to the start of the text.")
GUI_ACTION(text_area_field, DocEnd, "Move the caret to the end of the text.")
GUI_ACTION(text_area_field, SelectAll, "Select the whole text.")
GUI_ACTION(text_area_field, Copy, "Copy the selection.")
GUI_ACTION(text_area_field, Cut, "Cut the selection.")
GUI_ACTION(text_area_field, Paste, "Paste the clipboard's text.")
GUI_ACTION(text_area_field, Undo, "Undo the last edit.")
GUI_ACTION(text_area_field, Redo, "Redo the last undone edit.")
GUI_ACTION(text_area_field, Backspace, "Delete the selection or the character before the caret.")
GUI_ACTION(text_area_field, Delete, "Delete the selection or the character after the caret.")
GUI_ACTION(text_area_field, DeleteWordBack, "Delete the selection or the word before the caret.")
GUI_ACTION(text_area_field, DeleteWordForward, "Delete the selection or the word after the caret.")
GUI_ACTION(text_area_field, Newline, "Insert a line break.")
GUI_ACTION(text_area_field, Submit, "Submit the text, or insert a line break in paragraph mode.")
GUI_ACTION(text_area_field, SubmitFromParagraphs, "Submit the text in paragraph mode.")
GUI_ACTION(text_area_field, Cancel, "Cancel the edit.")
}  // namespace ui_kit

namespace ui_kit::text_area_field {

// Declaring the class is enough because the function below uses it only as the argument of a Cx
// taken by reference. Code that reads the field's members needs text_area_field.h as well.
class TextAreaField;
// Attaches one handler for each action above to element. Pass the cx of the field that is to be
// edited: the listeners are made from it and receive their TextAreaField from it.
void add_action_handlers(gui::Block& element, gui::Cx<TextAreaField>& cx);

}  // namespace ui_kit::text_area_field
