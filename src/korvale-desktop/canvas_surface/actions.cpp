#include "korvale-desktop/canvas_surface/actions.h"

#include <iterator>
#include <vector>

#include <spdlog/spdlog.h>

#include "korvale-desktop/canvas_paint/node_view.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::canvas_surface {

void bind_keys(gui::App& app) {
  const std::string c = "Canvas";
  const std::string open = "Canvas && !CanvasOverlay";
  // Letters typed while a placeholder node is selected are the node's
  // (which takes none in this build), never canvas shortcuts.
  const std::string letters = "Canvas && !PlaceholderSelected";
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
      {"f", canvas::FocusSelection{}, letters},
      {"m", canvas::CycleMinimap{}, letters},
      {"escape", canvas::Cancel{}, c},
      {"secondary-a", canvas::SelectAll{}, c},
      {"secondary-g", canvas::GroupSelection{}, c},
      {"secondary-shift-g", canvas::UngroupSelection{}, c},
      {"v", canvas::ToolSelect{}, letters},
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
  });
  if (!added) spdlog::error("canvas key bindings not registered: {}", added.error());
  // A creation tool gets its key only while its kind is built, so no key
  // arms a tool that would add a placeholder card.
  const gui::KeyBinding tools[] = {
      {"secondary-t", canvas::ToolTerminal{}, c}, {"n", canvas::ToolNote{}, letters},
      {"r", canvas::ToolRectangle{}, letters},    {"l", canvas::ToolLabel{}, letters},
      {"t", canvas::ToolText{}, letters},
  };
  const model::NodeKind kinds[] = {model::NodeKind::Terminal, model::NodeKind::MarkdownNote,
                                   model::NodeKind::Rectangle, model::NodeKind::Label, model::NodeKind::TextBlock};
  std::vector<gui::KeyBinding> offered;
  for (size_t i = 0; i < std::size(tools); ++i) {
    if (node_views::built(kinds[i])) offered.push_back(tools[i]);
  }
  added = app.bind_keys(offered);
  if (!added) spdlog::error("canvas tool key bindings not registered: {}", added.error());
  ui_kit::primitives::bind_keys(app, "CanvasOverlay");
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
  if (!added) spdlog::error("terminal key bindings not registered: {}", added.error());
  added = app.bind_keys({
      {"enter", confirm::ConfirmAccept{}, "Confirm"},
      {"escape", confirm::ConfirmCancel{}, "Confirm"},
  });
  if (!added) spdlog::error("confirmation key bindings not registered: {}", added.error());
}

}  // namespace korvale_desktop::canvas_surface
