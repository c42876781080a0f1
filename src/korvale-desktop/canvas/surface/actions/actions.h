// The canvas's named actions and their key bindings. Bindings in "Canvas"
// act while the canvas root or one of its panels has focus; "Canvas &&
// !CanvasOverlay" leaves Tab and Enter to a focused panel; "Terminal" acts
// while an entered terminal has the keyboard; "Confirm" holds Enter and
// Escape while the canvas's confirmation dialog is open.
#pragma once

#include "platform/gui/action.h"
#include "platform/gui/app.h"

namespace korvale_desktop::canvas::surface {

GUI_ACTION(canvas, Undo, "")
GUI_ACTION(canvas, Redo, "")
GUI_ACTION(canvas, DeleteSelection, "")
GUI_ACTION(canvas, NudgeLeft, "")
GUI_ACTION(canvas, NudgeRight, "")
GUI_ACTION(canvas, NudgeUp, "")
GUI_ACTION(canvas, NudgeDown, "")
GUI_ACTION(canvas, NudgeLeftLarge, "")
GUI_ACTION(canvas, NudgeRightLarge, "")
GUI_ACTION(canvas, NudgeUpLarge, "")
GUI_ACTION(canvas, NudgeDownLarge, "")
GUI_ACTION(canvas, ZoomIn, "")
GUI_ACTION(canvas, ZoomOut, "")
GUI_ACTION(canvas, ZoomReset, "")
GUI_ACTION(canvas, FitAll, "")
GUI_ACTION(canvas, FitSelection, "")
GUI_ACTION(canvas, FocusSelection, "")
GUI_ACTION(canvas, CycleMinimap, "")
GUI_ACTION(canvas, Cancel, "")
GUI_ACTION(canvas, SelectAll, "")
GUI_ACTION(canvas, GroupSelection, "")
GUI_ACTION(canvas, UngroupSelection, "")
GUI_ACTION(canvas, ToolSelect, "")
GUI_ACTION(canvas, ToolTerminal, "")
GUI_ACTION(canvas, ToolNote, "")
GUI_ACTION(canvas, ToolRectangle, "")
GUI_ACTION(canvas, ToolLabel, "")
GUI_ACTION(canvas, ToolText, "")
GUI_ACTION(canvas, RenameSelection, "")
GUI_ACTION(canvas, OpenPalette, "")
GUI_ACTION(canvas, SelectNextNode, "")
GUI_ACTION(canvas, SelectPreviousNode, "")
GUI_ACTION(canvas, EnterNode, "")
GUI_ACTION(canvas, ApproveFirst, "")
GUI_ACTION(canvas, DenyFirst, "")
GUI_ACTION(canvas, ComposeSelection, "")
GUI_ACTION(canvas, Paste, "")
GUI_ACTION(terminal, TerminalPaste, "")
GUI_ACTION(terminal, TerminalCopy, "")
GUI_ACTION(terminal, TerminalFind, "")
GUI_ACTION(terminal, LeaveNode, "")
GUI_ACTION(confirm, ConfirmAccept, "")
GUI_ACTION(confirm, ConfirmCancel, "")

// Registers the bindings once per process, before the first window (the
// desktop start-up calls it). In "Terminal" the palette has only Ctrl+Shift+P and the approval
// keys use Super: Ctrl+K, Ctrl+Shift+Y and Ctrl+Shift+N belong to the
// terminal's program.
void bind_keys(gui::App& app);

}  // namespace korvale_desktop::canvas::surface
