/*
 * Registers the shortcuts of the canvas, its overlays and its terminals with the app, in that
 * order. Each binding ties a keystroke to an action and to the context in which it applies. A
 * table that is refused is logged and the next step still runs, so the app goes on without those
 * shortcuts.
 */
#include "korvale-desktop/canvas_input/actions.h"

#include <spdlog/spdlog.h>

#include "ui_kit/primitives.h"

namespace korvale_desktop::canvas_input {

void bind_keys(gui::App& app) {
  const std::string c = "Canvas";
  // Tab, Shift+Tab and Enter use this context, which does not match while a CanvasOverlay is
  // present, so they do not step through or enter nodes behind an overlay.
  const std::string open = "Canvas && !CanvasOverlay";
  // The terminal table holds chords with a modifier only; plain keys such as Escape stay free for
  // the program in the terminal.
  const std::string t = "Terminal";
  auto added = app.bind_keys({
      {"secondary-z", canvas::Undo{}, c},
      {"secondary-shift-z", canvas::Redo{}, c},
      {"ctrl-y", canvas::Redo{}, c},
      {"delete", canvas::DeleteSelection{}, c},
      {"backspace", canvas::DeleteSelection{}, c},
      {"left", canvas::NudgeLeft{}, c},
      {"right", canvas::NudgeRight{}, c},
      {"up", canvas::NudgeUp{}, c},
      {"down", canvas::NudgeDown{}, c},
      {"shift-left", canvas::NudgeLeftLarge{}, c},
      {"shift-right", canvas::NudgeRightLarge{}, c},
      {"shift-up", canvas::NudgeUpLarge{}, c},
      {"shift-down", canvas::NudgeDownLarge{}, c},
      {"secondary-=", canvas::ZoomIn{}, c},
      {"secondary--", canvas::ZoomOut{}, c},
      {"secondary-0", canvas::ZoomReset{}, c},
      {"secondary-1", canvas::FitAll{}, c},
      {"secondary-2", canvas::FitSelection{}, c},
      {"f", canvas::FocusSelection{}, c},
      {"escape", canvas::Cancel{}, c},
      {"secondary-a", canvas::SelectAll{}, c},
      {"secondary-g", canvas::GroupSelection{}, c},
      {"secondary-shift-g", canvas::UngroupSelection{}, c},
      {"v", canvas::ToolSelect{}, c},
      {"secondary-t", canvas::ToolTerminal{}, c},
      {"n", canvas::ToolNote{}, c},
      {"r", canvas::ToolRectangle{}, c},
      {"l", canvas::ToolLabel{}, c},
      {"t", canvas::ToolText{}, c},
      {"tab", canvas::SelectNextNode{}, open},
      {"shift-tab", canvas::SelectPreviousNode{}, open},
      {"enter", canvas::EnterNode{}, open},
  });
  if (!added) spdlog::error("canvas key bindings not registered: {}", added.error());
  ui_kit::primitives::bind_keys(app, "CanvasOverlay");
  // The first result is already logged, so the variable can be used again.
  added = app.bind_keys({
      {"ctrl-shift-v", terminal::TerminalPaste{}, t},
      {"shift-insert", terminal::TerminalPaste{}, t},
      {"cmd-v", terminal::TerminalPaste{}, t},
      {"ctrl-shift-c", terminal::TerminalCopy{}, t},
      {"cmd-c", terminal::TerminalCopy{}, t},
      {"shift-escape", terminal::LeaveNode{}, t},
  });
  if (!added) spdlog::error("terminal key bindings not registered: {}", added.error());
}

}  // namespace korvale_desktop::canvas_input
