#pragma once

#include <string_view>

#include "korvale-desktop/workbench/basics/sidebar_actions.h"
#include "platform/gui/action.h"

// The main window's actions. The window's start binds their keys and
// handles Quit; the workbench, its root view, handles those of its sidebar
// and regions. They carry no data; their names are those the key bindings
// and any configuration use ("korvale::Quit").
namespace korvale_desktop::workbench::actions {

#define KORVALE_DESKTOP_ACTION(TYPE, NAME, DOC)                                             \
  struct TYPE : ::gui::ActionBase<TYPE> {                                                   \
    static constexpr std::string_view kName = NAME;                                         \
    static constexpr std::string_view kDoc = DOC;                                           \
  };                                                                                        \
  [[maybe_unused]] static const bool registered_##TYPE = ::gui::ActionRegistry::global().add<TYPE>();

KORVALE_DESKTOP_ACTION(Quit, "korvale::Quit", "Save what is pending and quit.")
KORVALE_DESKTOP_ACTION(RemoteDialogDismiss, "remote_dialog::Dismiss",
                       "Esc with the keyboard on a button rather than in the field (the field answers its\nown Esc).")
KORVALE_DESKTOP_ACTION(ToggleSidebar, "workbench::ToggleSidebar", "")
KORVALE_DESKTOP_ACTION(NextRegion, "workbench::NextRegion", "Move the keyboard to the next region of the window.")
KORVALE_DESKTOP_ACTION(PreviousRegion, "workbench::PreviousRegion", "And to the previous one.")
KORVALE_DESKTOP_ACTION(OpenSettings, "workbench::OpenSettings", "")
KORVALE_DESKTOP_ACTION(OpenStatistics, "workbench::OpenStatistics", "The Statistics sheet (detailed usage statistics).")
KORVALE_DESKTOP_ACTION(OpenManual, "workbench::OpenManual", "")
KORVALE_DESKTOP_ACTION(AddProject, "workbench::AddProject", "")
KORVALE_DESKTOP_ACTION(CheckForUpdates, "workbench::CheckForUpdates", "")

#undef KORVALE_DESKTOP_ACTION

}  // namespace korvale_desktop::workbench::actions
