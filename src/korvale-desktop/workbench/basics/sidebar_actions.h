#pragma once

#include <string_view>

#include "platform/gui/action.h"

// The keys of the sidebar's resize handle, which act only while the handle
// has the keyboard. The window's own actions (actions.h) name them too, so
// that its start binds their keys with the others.
namespace korvale_desktop::workbench::actions {

#define KORVALE_DESKTOP_SIDEBAR_ACTION(TYPE, NAME, DOC)                                     \
  struct TYPE : ::gui::ActionBase<TYPE> {                                                   \
    static constexpr std::string_view kName = NAME;                                         \
    static constexpr std::string_view kDoc = DOC;                                           \
  };                                                                                        \
  [[maybe_unused]] static const bool registered_##TYPE = ::gui::ActionRegistry::global().add<TYPE>();

KORVALE_DESKTOP_SIDEBAR_ACTION(GrowSidebar, "workbench::GrowSidebar",
                               "Widen the sidebar by one step, from the separator between it and the canvas.")
KORVALE_DESKTOP_SIDEBAR_ACTION(ShrinkSidebar, "workbench::ShrinkSidebar", "Narrow it by one step.")
KORVALE_DESKTOP_SIDEBAR_ACTION(GrowSidebarLarge, "workbench::GrowSidebarLarge", "Widen it by the coarse step.")
KORVALE_DESKTOP_SIDEBAR_ACTION(ShrinkSidebarLarge, "workbench::ShrinkSidebarLarge", "Narrow it by the coarse step.")
KORVALE_DESKTOP_SIDEBAR_ACTION(SidebarWidthMin, "workbench::SidebarWidthMin",
                               "Take the edge to the narrowest width the density allows.")
KORVALE_DESKTOP_SIDEBAR_ACTION(SidebarWidthMax, "workbench::SidebarWidthMax", "And to the widest.")
KORVALE_DESKTOP_SIDEBAR_ACTION(SidebarWidthDefault, "workbench::SidebarWidthDefault",
                               "Put it back at the 280px default.")

#undef KORVALE_DESKTOP_SIDEBAR_ACTION

}  // namespace korvale_desktop::workbench::actions
