#pragma once

#include <string_view>

#include "platform/gui/action.h"

// The main window's actions. The window's start binds their keys and
// handles Quit; the workbench, its root view, handles those of its sidebar
// and regions. They carry no data; their names are those the key bindings
// and any configuration use ("korvale::Quit").
namespace korvale_desktop::actions {

#define KORVALE_DESKTOP_ACTION(TYPE, NAME, DOC)                                             \
  struct TYPE : ::gui::ActionBase<TYPE> {                                                   \
    static constexpr std::string_view kName = NAME;                                         \
    static constexpr std::string_view kDoc = DOC;                                           \
  };                                                                                        \
  [[maybe_unused]] static const bool registered_##TYPE = ::gui::ActionRegistry::global().add<TYPE>();

KORVALE_DESKTOP_ACTION(Quit, "korvale::Quit", "Save what is pending and quit.")
KORVALE_DESKTOP_ACTION(RemoteDialogDismiss, "remote_dialog::Dismiss", "Close the remote dialog.")
KORVALE_DESKTOP_ACTION(GrowSidebar, "workbench::GrowSidebar", "Widen the sidebar.")
KORVALE_DESKTOP_ACTION(ShrinkSidebar, "workbench::ShrinkSidebar", "Narrow the sidebar.")
KORVALE_DESKTOP_ACTION(GrowSidebarLarge, "workbench::GrowSidebarLarge", "Widen the sidebar a lot.")
KORVALE_DESKTOP_ACTION(ShrinkSidebarLarge, "workbench::ShrinkSidebarLarge", "Narrow the sidebar a lot.")
KORVALE_DESKTOP_ACTION(SidebarWidthMin, "workbench::SidebarWidthMin", "Narrowest sidebar.")
KORVALE_DESKTOP_ACTION(SidebarWidthMax, "workbench::SidebarWidthMax", "Widest sidebar.")
KORVALE_DESKTOP_ACTION(SidebarWidthDefault, "workbench::SidebarWidthDefault", "Sidebar at its usual width.")
KORVALE_DESKTOP_ACTION(ToggleSidebar, "workbench::ToggleSidebar", "Show or hide the sidebar.")
KORVALE_DESKTOP_ACTION(NextRegion, "workbench::NextRegion", "Move the focus to the next region.")
KORVALE_DESKTOP_ACTION(PreviousRegion, "workbench::PreviousRegion", "Move the focus to the previous region.")
KORVALE_DESKTOP_ACTION(OpenManual, "workbench::OpenManual", "Open the manual.")
KORVALE_DESKTOP_ACTION(OpenSettings, "workbench::OpenSettings", "Open the settings.")

#undef KORVALE_DESKTOP_ACTION

}  // namespace korvale_desktop::actions
