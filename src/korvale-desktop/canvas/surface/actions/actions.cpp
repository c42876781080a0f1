#include "korvale-desktop/canvas/surface/actions/actions.h"

#include <spdlog/spdlog.h>

#include "ui_kit/primitives.h"

namespace korvale_desktop::canvas::surface {

void bind_keys(gui::App& app) {
  const std::string c = "Canvas";
  const std::string open = "Canvas && !CanvasOverlay";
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
      {"m", canvas::CycleMinimap{}, c},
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
      {"f2", canvas::RenameSelection{}, c},
      {"secondary-k", canvas::OpenPalette{}, c},
      {"secondary-shift-p", canvas::OpenPalette{}, c},
      {"tab", canvas::SelectNextNode{}, open},
      {"shift-tab", canvas::SelectPreviousNode{}, open},
      {"enter", canvas::EnterNode{}, open},
      // The first waiting question, answered with its agent's own key.
      {"secondary-shift-y", canvas::ApproveFirst{}, c},
      {"secondary-shift-n", canvas::DenyFirst{}, c},
      {"secondary-enter", canvas::ComposeSelection{}, c},
      // Copied files or a picture, shared onto the canvas under the pointer.
      {"secondary-v", canvas::Paste{}, c},
  });
  if (!added) spdlog::error("canvas key bindings not registered: {}", added.error().text());
  ui_kit::primitives::bind_keys(app, "CanvasOverlay");
  // The forms and sheets over the canvas: Tab goes through their fields and
  // buttons.
  ui_kit::primitives::bind_keys(app, "Modal");
  added = app.bind_keys({
      {"ctrl-shift-v", terminal::TerminalPaste{}, t},
      {"shift-insert", terminal::TerminalPaste{}, t},
      {"cmd-v", terminal::TerminalPaste{}, t},
      {"ctrl-shift-c", terminal::TerminalCopy{}, t},
      {"cmd-c", terminal::TerminalCopy{}, t},
      {"ctrl-shift-f", terminal::TerminalFind{}, t},
      {"cmd-f", terminal::TerminalFind{}, t},
      {"secondary-shift-p", canvas::OpenPalette{}, t},
      // The keys the needs-you list names answer from inside a terminal
      // too, where the user is when an agent asks; like the other
      // Ctrl+Shift keys here they are the canvas's, never the program's.
      {"secondary-shift-y", canvas::ApproveFirst{}, t},
      {"secondary-shift-n", canvas::DenyFirst{}, t},
      {"cmd-shift-y", canvas::ApproveFirst{}, t},
      {"cmd-shift-n", canvas::DenyFirst{}, t},
      {"shift-escape", terminal::LeaveNode{}, t},
  });
  if (!added) spdlog::error("terminal key bindings not registered: {}", added.error().text());
  added = app.bind_keys({
      {"enter", confirm::ConfirmAccept{}, "Confirm"},
      {"escape", confirm::ConfirmCancel{}, "Confirm"},
  });
  if (!added) spdlog::error("confirmation key bindings not registered: {}", added.error().text());
}

}  // namespace korvale_desktop::canvas::surface
